// A progress line on standard error while long work runs, drawn only on a terminal.
#pragma once

#include <functional>
#include <string>

#include "numtheory/progress.h"

// What the line says about the counters; the command, the stage and the elapsed time go around it.
using progress_text = std::string(const work_progress& progress);

progress_text digit_progress;     // "120 of 4096 digits"
progress_text candidate_progress; // "35 candidates tried, 1 prime found[, 250 of 1000 trials]"

// The whole line: "modex: <command>: [<stage>: ][<text>, ]<seconds> s". `text` may be null.
std::string progress_line(const char* command, const work_progress& progress, progress_text* text, double seconds);

// Runs `job`. When standard error is a terminal and the job lasts more than about half a
// second, the progress line is drawn there and rewritten every tenth of a second; it is erased
// before this returns or throws, so that what is written next stands alone. While the line is
// shown, an interrupt or a termination request erases it and then ends the program as usual.
void with_progress(
    const char* command, const work_progress& progress, progress_text* text, const std::function<void()>& job);

// with_progress for key recovery, whose label names the command and the record, without counters.
void show_progress(const std::string& label, const work_progress& progress, const std::function<void()>& job);
