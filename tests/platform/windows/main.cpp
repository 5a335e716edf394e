/*
 * Runs the tests and returns their result as the exit code.
 */
#include "test_runner.h"

int main()
{
    return test::runAll();
}
