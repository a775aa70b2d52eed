// What the commands do, one operation per verb of grp: each takes the
// choices it is run with and its operands (the archive first, as grp's
// command line gives them), hands its words to the sink, and returns the
// status to end with. The caller has checked the operands' count and the
// choices that go together; an operation checks everything else.
#pragma once

#include <vector>

#include "engine/archive_file.h"
#include "engine/settings.h"
#include "engine/sink.h"

namespace engine {

using operands_list = std::vector<const char*>;

// Any of them, as a step of a larger edit.
using operation = status (*)(const settings&, const operands_list&, const sink&);

status list(const settings& set, const operands_list& operands, const sink& io);
status test(const settings& set, const operands_list& operands, const sink& io);
status cat(const settings& set, const operands_list& operands, const sink& io);
status extract(const settings& set, const operands_list& operands, const sink& io);
status create(const settings& set, const operands_list& operands, const sink& io);
status update(const settings& set, const operands_list& operands, const sink& io);
status add(const settings& set, const operands_list& operands, const sink& io);
status rm(const settings& set, const operands_list& operands, const sink& io);
status mv(const settings& set, const operands_list& operands, const sink& io);
status compact(const settings& set, const operands_list& operands, const sink& io);
status diff(const settings& set, const operands_list& operands, const sink& io);
status sum(const settings& set, const operands_list& operands, const sink& io);
status dat(const settings& set, const operands_list& operands, const sink& io);
status verify(const settings& set, const operands_list& operands, const sink& io);
status info(const settings& set, const operands_list& operands, const sink& io);
// grp status and grp sync: ARCHIVE [FOLDER].
status show_status(const settings& set, const operands_list& operands, const sink& io);
status sync(const settings& set, const operands_list& operands, const sink& io);

}  // namespace engine
