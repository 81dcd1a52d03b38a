/*
 * Gives the command tests a shared fixture and helpers for expected error texts. SetUp installs
 * the constraint names the parser needs and a log sink that collects messages in the fixture;
 * TearDown takes the sink out again. Tests then run a whole script through parse or parseFailure,
 * or a single statement through statement or statementFailure, and read the collected log with
 * logged or loggedMessages. The log isn't cleared between calls within a test.
 */
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Commands/CommandStatementParser.hpp"
#include "Commands/ConstraintCommandCatalog.hpp"
#include "Utilities/AppLogger.hpp"

// The constraint catalog's keys, as the constraint registry hands them to the
// command layer.
inline const std::vector<std::string>& catalogConstraintNames() {
    // A function-local static is built once, on first use and safely across threads, so the
    // returned reference stays valid for later calls.
    static const std::vector<std::string> names{"parallel",
                                                "perpendicular",
                                                "collinear",
                                                "horizontal",
                                                "vertical",
                                                "circletangentline",
                                                "circletangentcircle",
                                                "ellipsetangentline",
                                                "splinetangentline",
                                                "distance",
                                                "length",
                                                "radius",
                                                "angle",
                                                "pointlinedistance",
                                                "fraction",
                                                "pointlinecoincident",
                                                "pointoncircle",
                                                "pointonplane",
                                                "pointonellipse",
                                                "pointplanecoincident",
                                                "concentric",
                                                "equallines",
                                                "equalradius",
                                                "symmetryplane",
                                                "symmetryline"};
    return names;
}

// Parser tests run with the catalog's constraint names installed and collect
// what the parser logs.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda returns the list by value, so the parser works on its own copy and can't
        // alter the shared names.
        brenmoor::ConstraintCommandCatalog::setConstraintNameSource([] { return catalogConstraintNames(); });
        brenmoor::AppLogger::setSink(
            [this](brenmoor::AppLogLevel level, brenmoor::AppLogCategory category, const std::string& message, auto) {
                // The parser may log from several threads at once, as the threading test makes it
                // do, so each append takes the lock.
                std::lock_guard lock(mutex_);
                logged_.push_back({level, category, message});
            });
    }
    // The sink captures this. It has to be removed before the fixture is destroyed, or a later log
    // call would write into a dead object.
    void TearDown() override { brenmoor::AppLogger::setSink(nullptr); }

    struct Entry {
        brenmoor::AppLogLevel level;
        brenmoor::AppLogCategory category;
        std::string message;
    };
    // Returns a copy made under the lock, so a caller can walk the entries while other threads
    // still log. A copy does not show messages that arrive later; call again to see them.
    std::vector<Entry> logged() {
        std::lock_guard lock(mutex_);
        return logged_;
    }
    std::vector<std::string> loggedMessages() {
        std::vector<std::string> messages;
        for (const auto& entry : logged()) messages.push_back(entry.message);
        return messages;
    }

    // Builds a new parser for each call, so no parser member state carries over from one script to
    // the next. Errors are thrown to the caller.
    std::vector<brenmoor::CADCommand> parse(const std::string& output) {
        return brenmoor::CADCommandParser().parseScript(output);
    }
    // The description of the parse error the output raises ("" when none).
    std::string parseFailure(const std::string& output) {
        // A failure of another kind than parseError is recorded as a test failure, yet its
        // description is still returned. Exceptions of other types pass through and end the test.
        // The empty result for a script that parses makes a comparison with an expected message
        // fail.
        try {
            parse(output);
        } catch (const brenmoor::CADCommandError& error) {
            EXPECT_EQ(error.kind(), brenmoor::CADCommandError::Kind::parseError);
            return error.description();
        }
        return "";
    }
    // One statement through the statement parser.
    std::optional<brenmoor::CADCommand> statement(const std::string& text) {
        return brenmoor::CommandStatementParser::parseCommand(text);
    }
    // Unlike parseFailure this accepts any kind of CADCommandError, so it also serves for values
    // that are read but refused, whose description starts with "Invalid value:". It returns empty
    // text when the statement raises no error.
    std::string statementFailure(const std::string& text) {
        try {
            statement(text);
        } catch (const brenmoor::CADCommandError& error) {
            return error.description();
        }
        return "";
    }

private:
    std::mutex mutex_;
    std::vector<Entry> logged_;
};

// "Parse error: Error in function 'f': Parse error: <message>", what a failing
// function parser's message becomes at statement level.
inline std::string inFunction(const std::string& function, const std::string& message) {
    return "Parse error: Error in function '" + function + "': Parse error: " + message;
}
// The same for a value the function read but refuses: no parse error.
inline std::string refusedInFunction(const std::string& function, const std::string& message) {
    // There is no inner "Parse error:" here, in contrast to inFunction: function f and message m
    // give "Invalid value: Error in function 'f': m".
    return "Invalid value: Error in function '" + function + "': " + message;
}
