"""Every line form the program writes prints the records the round-trip
fixture promises, and the JSON copy of the fixture is current."""

import json
import unittest

import design_run
import roundtrip_cases


def script_of(case):
    return "\n".join(roundtrip_cases.PREAMBLE + case["setup"] + [case["line"]]) + "\n"


class RoundTripFixtureTest(unittest.TestCase):
    def test_each_line_form_prints_its_records(self):
        for case in roundtrip_cases.CASES:
            with self.subTest(case["id"]):
                setup_count = len(design_run.run("\n".join(case["setup"]) + "\n"))
                records = design_run.run("\n".join(case["setup"] + [case["line"]]) + "\n")
                printed = records[setup_count:]
                for record in printed:
                    del record["line"]
                self.assertEqual(printed, case["records"])
                self.assertEqual(len(case["commands"]), len(case["records"]))

    def test_scripts_use_the_fixture_preamble(self):
        self.assertEqual("\n".join(roundtrip_cases.PREAMBLE) + "\n", design_run.PREAMBLE)

    def test_case_ids_are_unique(self):
        ids = [case["id"] for case in roundtrip_cases.CASES]
        self.assertEqual(len(ids), len(set(ids)))

    def test_json_copy_is_current(self):
        with open(roundtrip_cases.JSON_PATH, encoding="utf-8") as handle:
            stored = handle.read()
        self.assertEqual(stored, roundtrip_cases.as_json(),
                         "regenerate with: python3 tests/python/roundtrip_cases.py")
        self.assertEqual(json.loads(stored)["cases"][0]["id"], roundtrip_cases.CASES[0]["id"])


if __name__ == "__main__":
    unittest.main()
