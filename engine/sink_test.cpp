#include "engine/sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/operations.h"
#include "engine/settings.h"
#include "tests/fixture.h"

namespace {

// Each diagnostic reaches its sink with its kind: the system's code's for a
// failed call, the engine's own for what it finds, whatever the words.
TEST(sink, a_diagnostic_carries_its_kind_whatever_its_words) {
    fixture::temp_dir temp;
    platform::file_status missing;
    const std::string nowhere = (temp.path / "another process is writing it").string();
    EXPECT_FALSE(platform::open_for_reading(nowhere.c_str(), missing).is_open());
    EXPECT_EQ(engine::problem_of_error(missing.error), engine::problem::no_such_file);

    engine::collected said;
    const engine::sink io = engine::collecting_sink(said);
    engine::say_error(io, missing.error, "%s: refused: changed since", "X.GRP");
    engine::say(io, engine::problem::locked, "no such file");
    EXPECT_EQ(said.kinds, (std::vector<engine::problem>{engine::problem::no_such_file,
                                                        engine::problem::locked}));

    // A verb's own: list of an archive too short to be one is damaged; of
    // one that is not there, no such file.
    fixture::write_file(temp.path / "SHORT.GRP", "KenSilverman");
    const std::string short_path = (temp.path / "SHORT.GRP").string();
    engine::collected listed;
    const engine::settings set;
    EXPECT_EQ(engine::list(set, {short_path.c_str()}, engine::collecting_sink(listed)),
              engine::status::cannot_run);
    EXPECT_EQ(listed.kinds, std::vector<engine::problem>{engine::problem::damaged});
    engine::collected none;
    EXPECT_EQ(engine::list(set, {nowhere.c_str()}, engine::collecting_sink(none)),
              engine::status::cannot_run);
    EXPECT_EQ(none.kinds, std::vector<engine::problem>{engine::problem::no_such_file});
}

}  // namespace
