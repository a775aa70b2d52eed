/*
 * Compares the output of both writers with exact strings, empty input included.
 */
#include "engine/json.h"

#include <gtest/gtest.h>

#include <string>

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
    for (const json_case& c : cases) {
        // The x already there must survive, since the writer appends.
        std::string out = "x";
        engine::json_bytes_string(out, c.text);
        EXPECT_EQ(out, std::string("x") + c.json) << c.text;
    }
    // 0x0A must keep its leading zero, giving 0a.
    const unsigned char bytes[] = {0x00, 0x0A, 0xA5, 0xFF};
    std::string out;
    engine::json_hex(out, bytes, sizeof bytes);
    EXPECT_EQ(out, "\"000aa5ff\"");
    out.clear();
    engine::json_hex(out, bytes, 0);
    EXPECT_EQ(out, "\"\"");
}

}  // namespace
