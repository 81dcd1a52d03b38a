// The script pane's costs as a user meets them: one keystroke in a long
// script, coloured line by line from the state carried per line, beside
// colouring the whole text again (what a keystroke cost when every pass
// covered the whole text); and a console receiving 100 entries into a full
// log, appended beside the text built again from every entry. Runs on Qt's
// offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <chrono>
#include <string>
#include <vector>

#include "Script/CodeEditor.hpp"
#include "Script/ConsoleView.hpp"
#include "Script/PythonHighlighter.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "Utilities/PythonColouring.hpp"

using namespace brenmoor;

namespace {

constexpr int kEditorBenchLines = 5000;

// A 5,000-line script in the shape of a generated design.
QString longScriptText() {
    QString text = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n";
    for (int i = 3; i < kEditorBenchLines; ++i) {
        text += i % 3 == 0   ? QString("hole_centre_%1 = cad.point2d(%1.5, 5)  # centre\n").arg(i)
                : i % 3 == 1 ? QString("hole_%1 = cad.circle2d(hole_centre_%1, 1.5)\n").arg(i - 1)
                             : QString("cad.name(hole_%1, \"hole %1\")\n").arg(i - 2);
    }
    return text;
}

// The script in the pane's editor (not shown), coloured.
struct HighlightedScript {
    CodeEditor editor;
    QTextDocument& document = *editor.document();
    PythonHighlighter& highlighter = editor.highlighter();
    HighlightedScript() {
        editor.resize(560, 800);
        editor.replaceText(longScriptText());
    }
};

// One character typed at the end of the middle line, then taken out again:
// each is one keystroke (the editor's whole work for it), and the highlighter
// re-reads the edited line only. With `wholeText`, each keystroke also
// colours the whole text again.
void runKeystrokes(benchmark::State& state, bool wholeText) {
    HighlightedScript script;
    QTextCursor cursor(script.document.findBlockByNumber(kEditorBenchLines / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    bool typed = false;
    for (auto _ : state) {
        if (typed) {
            cursor.deletePreviousChar();
        } else {
            cursor.insertText("7");
        }
        typed = !typed;
        if (wholeText) script.highlighter.rehighlight();
    }
    state.SetLabel(wholeText ? "one keystroke + whole text, 5,000 lines" : "one keystroke, 5,000 lines");
}

void BM_KeystrokeInLongScript(benchmark::State& state) { runKeystrokes(state, false); }
BENCHMARK(BM_KeystrokeInLongScript)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeWithWholeTextRecolour(benchmark::State& state) { runKeystrokes(state, true); }
BENCHMARK(BM_KeystrokeWithWholeTextRecolour)->Unit(benchmark::kMillisecond);

// Opening a triple-quoted string on the first line: every line below changes.
void BM_OpeningQuotesOnTheFirstLine(benchmark::State& state) {
    HighlightedScript script;
    QTextCursor cursor(&script.document);
    bool typed = false;
    for (auto _ : state) {
        if (typed) {
            cursor.movePosition(QTextCursor::Start);
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 3);
            cursor.removeSelectedText();
        } else {
            cursor.movePosition(QTextCursor::Start);
            cursor.insertText("\"\"\"");
        }
        typed = !typed;
    }
    state.SetLabel("every line recoloured, 5,000 lines");
}
BENCHMARK(BM_OpeningQuotesOnTheFirstLine)->Unit(benchmark::kMillisecond);

std::vector<ConsoleLog::Entry> consoleBenchEntries(std::size_t count) {
    std::vector<ConsoleLog::Entry> entries(count);
    const auto now = std::chrono::system_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        entries[i] = {i + 1, now, i % 7 == 0 ? AppLogLevel::warning : AppLogLevel::info, AppLogCategory::mesh,
                      "Extrude 'body" + std::to_string(i) + "' meshed on exact"};
    }
    return entries;
}

std::vector<const ConsoleLog::Entry*> consoleEntryPointers(const std::vector<ConsoleLog::Entry>& entries,
                                                           std::size_t begin, std::size_t end) {
    std::vector<const ConsoleLog::Entry*> out;
    for (std::size_t i = begin; i < end; ++i) out.push_back(&entries[i]);
    return out;
}

// 100 entries arrive at a console showing 1,400: appended to its text...
void BM_ConsoleAppend100(benchmark::State& state) {
    const auto entries = consoleBenchEntries(1500);
    ConsoleTextView text;
    const auto first = consoleEntryPointers(entries, 0, 1400);
    const auto newer = consoleEntryPointers(entries, 1400, 1500);
    for (auto _ : state) {
        state.PauseTiming();
        text.clear();
        text.appendEntries(first);
        state.ResumeTiming();
        text.appendEntries(newer);
    }
}
BENCHMARK(BM_ConsoleAppend100)->Unit(benchmark::kMillisecond);

// ... or the text built again from all 1,500.
void BM_ConsoleRebuild1500(benchmark::State& state) {
    const auto entries = consoleBenchEntries(1500);
    ConsoleTextView text;
    const auto first = consoleEntryPointers(entries, 0, 1400);
    const auto all = consoleEntryPointers(entries, 0, 1500);
    for (auto _ : state) {
        state.PauseTiming();
        text.clear();
        text.appendEntries(first);
        state.ResumeTiming();
        text.clear();
        text.appendEntries(all);
    }
}
BENCHMARK(BM_ConsoleRebuild1500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
