// What the scenario tests of MediaTool plan and explain share: plan's words read back, and an
// update medium for the installed product.
#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace planreading {

// What follows label on the line, without the blanks that align it.
std::string After(const std::string& line, const std::string& label);

// What plan said, picked out of its lines.
struct PlanSaid {
    long toolExit = -1;
    std::string error;
    std::string decision;
    long exitCode = 1000;
    std::vector<std::string> steps;  // the names of its steps, in order
    std::vector<std::string> starts; // the command lines it names
    std::vector<std::string> told;   // the texts it says Setup.exe shows or logs
};

// plan on the medium with these arguments, with the medium's temporary folder as Setup.exe's
// runs have it: a log it wrote would show.
PlanSaid ReadPlan(const testsupport::Medium& medium, const std::wstring& args);

// An update medium for the installed product (with a patch or without), its market files older
// and newer than installed; its catalogue's ProductVersion as given.
void FillUpdate(testsupport::Medium& medium, const testsupport::InstalledCorvia& installed, bool patch,
                const std::string& productVersion = "3.9");

} // namespace planreading
