// Every test runs under a locale with a comma decimal separator and digit
// grouping, so any formatting that leaks the process locale shows up as a
// failure. KORVANE_TEST_LOCALE names another locale ("C" to opt out).
// KORVANE_SOURCE_DIR tells the tests where the fixtures are.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <locale>
#include <string>

int main(int argc, char** argv) {
    setenv("KORVANE_SOURCE_DIR", KORVANE_TEST_SOURCE_DIR, 0);
    const char* requested = std::getenv("KORVANE_TEST_LOCALE");
    const std::string name = requested != nullptr ? requested : "de_DE.UTF-8";
    try {
        std::locale::global(std::locale(name));
    } catch (const std::exception&) {
        std::fprintf(stderr,
                     "test main: locale %s is not available; run scripts/bootstrap "
                     "(or set KORVANE_TEST_LOCALE=C)\n",
                     name.c_str());
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
