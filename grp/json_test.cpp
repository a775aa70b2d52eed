/*
 * Compares what the two JSON writers send to a captured stream with the exact text expected. One
 * capture serves every case, so the checks rely on take() returning only what was written since
 * the last take.
 */
#include "grp/json.h"

#include <gtest/gtest.h>

#include "tests/fixture.h"

namespace {

TEST(json, names_are_valid_json_that_gives_back_every_byte) {
    struct json_case {
        const char* text;
        const char* json;
    };
    const json_case cases[] = {
        {"README.TXT", "\"README.TXT\""},
        {"", "\"\""},
        {"A\"B\\C", "\"A\\\"B\\\\C\""},
        {"\t\n\x1B\x7F", "\"\\u0009\\u000a\\u001b\\u007f\""},
        {"\x80\xE9\xFF", "\"\\u0080\\u00e9\\u00ff\""},
        {"/ ~", "\"/ ~\""},
    };
    fixture::output_capture capture;
    for (const json_case& c : cases) {
        grp_command::json_bytes_string(capture.stream, c.text);
        EXPECT_EQ(capture.take(), c.json) << c.text;
    }
    const unsigned char bytes[] = {0x00, 0x0A, 0xA5, 0xFF};
    grp_command::json_hex(capture.stream, bytes, sizeof bytes);
    EXPECT_EQ(capture.take(), "\"000aa5ff\"");
    // No bytes at all still give a pair of quotes, a valid JSON string.
    grp_command::json_hex(capture.stream, bytes, 0);
    EXPECT_EQ(capture.take(), "\"\"");
}

}  // namespace
