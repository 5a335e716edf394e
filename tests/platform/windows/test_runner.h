/*
 * TEST defines a function and a static bool whose initialiser adds that function to a shared list
 * while the program starts. runAll then runs the list in order, setting one shared failure counter
 * to zero before each case. CHECK and CHECK_EQ reach fail, which raises the counter and prints the
 * place, and runAll turns the totals into the process exit code.
 */
#pragma once

// A small test runner: the Windows tests run under wine from a cross build, where GoogleTest
// is not at hand. TEST registers a case, CHECK and CHECK_EQ record failures without stopping it.

#include <cstdio>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace test {

struct Case {
    const char* name;
    void (*run)();
};

inline std::vector<Case>& cases()
{
    // A static inside the function is built on first use, so registrations from any source file
    // find a ready list whatever order the files are initialised in.
    static std::vector<Case> all;
    return all;
}

inline int& currentFailures()
{
    static int failures = 0;
    return failures;
}

inline bool add(const char* name, void (*run)())
{
    cases().push_back({name, run});
    // The result exists only so that the call can initialise a static variable.
    return true;
}

inline std::string describe(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Going through unsigned char keeps bytes from 0x80 up positive, so \xc3 prints as two hex
        // digits without sign extension.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    // The limit applies to the escaped text, while the count gives the original bytes: 100000
    // letters print as a quote, 199 letters and "...(100000 bytes)".
    if (out.size() > 200)
        out = out.substr(0, 200) + "...(" + std::to_string(text.size()) + " bytes)";
    return out + "\"";
}
inline std::string describe(const std::string& text)
{
    return describe(std::string_view(text));
}
// Without this overload a C string would convert to bool and print as "true".
inline std::string describe(const char* text)
{
    return describe(std::string_view(text));
}
inline std::string describe(bool value)
{
    return value ? "true" : "false";
}
template<typename T>
requires std::is_arithmetic_v<T> std::string describe(T value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}
inline std::string describe(std::nullopt_t)
{
    return "nothing";
}
template<typename T>
std::string describe(const std::optional<T>& value)
{
    return value ? describe(*value) : std::string("nothing");
}

inline void fail(const char* file, int line, const std::string& message)
{
    ++currentFailures();
    std::printf("  %s:%d: %s\n", file, line, message.c_str());
}

inline void check(bool condition, const char* expression, const char* file, int line, const std::string& note)
{
    if (!condition)
        fail(file, line, std::string("expected ") + expression + (note.empty() ? "" : " (" + note + ")"));
}

template<typename A, typename B>
void checkEqual(const A& actual, const B& expected, const char* actualText, const char* expectedText, const char* file,
                int line, const std::string& note)
{
    // Both values are described only on failure, but each type still needs a describe overload for
    // the template to compile.
    if (!(actual == expected))
        fail(file, line,
             std::string(actualText) + " == " + expectedText + "\n    actual:   " + describe(actual) +
                 "\n    expected: " + describe(expected) + (note.empty() ? "" : "\n    case: " + note));
}

inline int runAll()
{
    int passed = 0;
    int failed = 0;
    for (const Case& c : cases()) {
        currentFailures() = 0;
        try {
            c.run();
        } catch (const std::exception& e) {
            // An exception ends its own case and counts as a failure; the cases after it still
            // run.
            fail(__FILE__, __LINE__, std::string("uncaught exception: ") + e.what());
        } catch (...) {
            fail(__FILE__, __LINE__, "uncaught exception");
        }
        if (currentFailures() == 0) {
            ++passed;
            std::printf("[ ok ] %s\n", c.name);
        } else {
            ++failed;
            std::printf("[FAIL] %s\n", c.name);
        }
        // Flushing after each case keeps the finished results visible if a later one crashes the
        // process.
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

} // namespace test

// The function is declared first because the registration takes its address, and the macro ends at
// the header so that the braces after TEST become the body.
#define TEST(name)                                                                                                     \
    static void name();                                                                                                \
    [[maybe_unused]] static const bool name##Registered = ::test::add(#name, name);                                    \
    static void name()

// An optional third argument names the case of a table in the failure message.
#define CHECK(condition, ...)                                                                                          \
    ::test::check(static_cast<bool>(condition), #condition, __FILE__, __LINE__, std::string(__VA_ARGS__))
#define CHECK_EQ(actual, expected, ...)                                                                                \
    ::test::checkEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__, std::string(__VA_ARGS__))
