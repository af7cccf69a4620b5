#pragma once
// A small index of one home folder under /home, with a noisy package folder, a hidden cache and a
// few look-alike names, on a model of the test's own.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/AppModel.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"

namespace zarvo::test {

// The table of the user's name words is read once per process: the name is fixed before main.
inline const bool userNamed = setenv("TOVRICK_USER_NAME", "Ann Rivers", 1) == 0;

struct HomeFixture : StandaloneModel {
    IndexBuilder files;  // what the model holds, once installed
    std::map<std::string, int32_t> ids;  // by path below the home folder

    HomeFixture() {
        if (!userNamed) std::abort();
        ids[""] = files.folderAt("home/ann");
        // Folders end in "/"; files carry a size and a time, days after 2023-11-14.
        const std::vector<std::pair<std::string, int>> entries = {
            {"Documents/", 0},
            {"Documents/Invoices/", 0},
            {"Documents/Invoices/march.pdf", 40},
            {"Documents/Invoices/april.pdf", 41},
            {"Documents/invoice-march.pdf", 30},
            {"Documents/einvoices.txt", 31},
            {"Documents/invoicing-2023.pdf", 20},
            {"Documents/invoicedraft.txt", 21},
            {"Documents/plumber invoice 2023.pdf", 10},
            {"Documents/tax return 2022.pdf", 5},
            {"Documents/taxes-notes.md", 6},
            {"Documents/meeting notes.md", 7},
            {"Documents/report-2023.pdf", 8},
            {"Documents/x2023y report.txt", 9},
            {"Documents/painting class.pdf", 11},
            {"Documents/painter quote.pdf", 12},
            {"Pictures/", 0},
            {"Pictures/liam birthday.jpg", 50},
            {"Pictures/beach holiday.jpg", 51},
            {"Pictures/holidays 2019.png", 52},
            {"Pictures/paintings/", 0},
            {"Pictures/paintings/sunset.jpg", 53},
            {"Downloads/", 0},
            {"Downloads/bill-electric.pdf", 60},
            {"Downloads/William Smith CV.docx", 61},
            {"Downloads/ann rivers cv.pdf", 62},
            {"Downloads/arivers-contract.pdf", 63},
            {"Downloads/rivers trip.jpg", 64},
            {"Downloads/setup.dmg", 65},
            {"Projects/", 0},
            {"Projects/node_modules/", 0},
            {"Projects/node_modules/invoice-lib.js", 70},
            {"Projects/node_modules/invoice.js", 71},
            {"Projects/zarvo/", 0},
            {"Projects/zarvo/invoice_test.cpp", 72},
            {"Projects/zarvo/keynote.key", 73},
            {".cache/", 0},
            {".cache/invoice cache.db", 80},
        };
        for (const auto& [path, day] : entries) {
            const bool folder = path.ends_with('/');
            const std::string trimmed = folder ? path.substr(0, path.size() - 1) : path;
            const size_t slash = trimmed.rfind('/');
            const int32_t parent = slash == std::string::npos ? ids[""] : ids.at(trimmed.substr(0, slash));
            const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
            ids[trimmed] = files.add({.name = name,
                                      .in = parent,
                                      .folder = folder,
                                      .size = folder ? 0 : 1000 + day,
                                      .mtime = folder ? 0 : 1'700'000'000u + static_cast<uint32_t>(day) * 86'400u});
        }
        files.installIn(model);
    }

    int32_t id(const std::string& path) const { return ids.at(path); }

    // The paths of found ids, in order; ids the fixture did not make are left out.
    std::vector<std::string> paths(const std::vector<int32_t>& found) const {
        std::vector<std::string> out;
        for (const int32_t each : found) {
            for (const auto& [path, known] : ids) {
                if (known == each) out.push_back(path);
            }
        }
        return out;
    }
};

}  // namespace zarvo::test
