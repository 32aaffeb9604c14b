// The tests' support library, one header per concern; this one brings them all.
//   FileSystem.h   files and folders, temporary folders, snapshots, text conversion
//   LogLines.h     reading a log, and finding lines in it in order
//   Boxes.h        running a program while answering its message boxes
//   ConsoleRun.h   running a console program and keeping its output (MediaTool.exe)
//   Json.h         reading MediaTool's JSON documents
//   Media.h        fixture installation media, catalogues, market file fixtures
//   Processes.h    running programs, DLL load order, handles, standard output, COM
//   PlantedLink.h  links planted where a run writes: a hard link to a bystander's file, a folder link
//   Products.h     products installed with Windows Installer, the fixture product
//   Registry.h     registry values given back after a test
//   ExpectedTexts.h  the white-list keys and the English texts, defined once
//   Random.h       the fixed-seed generator of damaged inputs
//   SkipOrFail.h   SKIP_OR_FAIL_UNDER_CI
#pragma once

#include "Boxes.h"
#include "ConsoleRun.h"
#include "ExpectedTexts.h"
#include "FileSystem.h"
#include "Json.h"
#include "LogLines.h"
#include "Media.h"
#include "PlantedLink.h"
#include "Processes.h"
#include "Products.h"
#include "Random.h"
#include "Registry.h"
#include "SkipOrFail.h"
