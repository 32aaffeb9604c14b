/*
 * Gives each DecisionRow the fixed text MediaTool prints for it; the texts are string literals, so
 * callers may keep the pointer for the whole run and never free it.
 */
#include "RowNames.h"

const wchar_t* RowName(DecisionRow row)
{
    switch (row) {
    case DecisionRow::WhiteList: return L"white list: /whitelist, nothing else happens";
    case DecisionRow::NoCatalogue: return L"no catalogue: it could not be loaded";
    case DecisionRow::NoProduct: return L"no product: the catalogue names no product code";
    case DecisionRow::StoppedAtStartup: return L"stopped: a start-up check stops the run";
    case DecisionRow::PrerequisiteMissing: return L"prerequisite missing";
    case DecisionRow::FirstInstallation: return L"first installation: the product is not installed";
    case DecisionRow::Uninstallation: return L"uninstallation: /x";
    case DecisionRow::SamePackage: return L"same package: the installed package is this medium's";
    case DecisionRow::Reinstallation: return L"reinstallation: a full-installation medium for an installed product";
    case DecisionRow::PatchUpdate: return L"update with a patch";
    case DecisionRow::FilesUpdate: return L"update without a patch, for the installed version";
    case DecisionRow::WrongVersion: return L"update without a patch, for another version than the installed one";
    }
    // Reached only for a value that no case names, such as an integer cast to the enum; the caller
    // then gets an empty text, never null.
    return L"";
}
