#pragma once
// The small homes the quick bar's tests search: folders and files below /home/ann, each put in
// place of the model's live index as a new index.

#include <map>
#include <string>
#include <vector>

#include "app/AppModel.h"
#include "support/IndexBuilder.h"

namespace zarvo::test {

// /home/ann with an invoice in Documents, another in Documents/Taxes 2025, and Downloads still
// empty, for a test to fill.
inline IndexBuilder taxInvoices() {
    IndexBuilder home;
    home.folderAt("home/ann/Documents/Taxes 2025");
    home.folderAt("home/ann/Downloads");
    home.add({.name = "home/ann/Documents/Invoice 1043 Northwind.pdf", .size = 81'113, .mtime = 1765800000});
    home.add({.name = "home/ann/Documents/Taxes 2025/invoice-march-2025.pdf", .size = 120'000, .mtime = 1765800000});
    return home;
}

struct InvoicesAndNotes {
    int32_t documents = -1;
    std::vector<int32_t> invoices, notes;
};

// /home/ann/Documents with three invoices, /home/ann with two notes and `reports` reports; every
// invoice and note name is prefixed with `prefix`.
inline InvoicesAndNotes putInvoicesAndNotes(AppModel& model, int reports = 0, const std::string& prefix = "") {
    IndexBuilder index;
    const int32_t ann = index.folderAt("home/ann");
    InvoicesAndNotes made;
    made.documents = index.add({.name = "Documents", .in = ann, .folder = true});
    for (int i = 0; i < 3; ++i)
        made.invoices.push_back(index.add({.name = prefix + "invoice " + std::to_string(i) + ".pdf",
                                           .in = made.documents,
                                           .size = 10,
                                           .mtime = 1000}));
    for (int i = 0; i < 2; ++i)
        made.notes.push_back(
            index.add({.name = prefix + "note " + std::to_string(i) + ".txt", .in = ann, .size = 10, .mtime = 1000}));
    for (int i = 0; i < reports; ++i)
        index.add({.name = "report " + std::to_string(i) + ".txt", .in = ann, .size = 10, .mtime = 1000});
    index.installIn(model);
    return made;
}

// Three invoices in Documents, two bills that only other words for "invoice" find, one in a folder
// of its own (Taxes); every name is prefixed with `prefix`. Answers the ids by unprefixed name,
// the two folders' too.
inline std::map<std::string, int32_t> putInvoicesAndBills(AppModel& model, const std::string& prefix = "") {
    IndexBuilder index;
    const int32_t ann = index.folderAt("home/ann");
    std::map<std::string, int32_t> ids;
    const int32_t documents = ids["Documents"] = index.add({.name = "Documents", .in = ann, .folder = true});
    const int32_t taxes = ids["Taxes"] = index.add({.name = "Taxes", .in = ann, .folder = true});
    for (const std::string name : {"invoice 0.pdf", "invoice 1.pdf", "invoice 2.pdf"})
        ids[name] = index.add({.name = prefix + name, .in = documents, .size = 10, .mtime = 1765800000});
    ids["bill march.pdf"] = index.add({.name = prefix + "bill march.pdf", .in = ann, .size = 10, .mtime = 1765800000});
    ids["bill april.pdf"] =
        index.add({.name = prefix + "bill april.pdf", .in = taxes, .size = 10, .mtime = 1765800000});
    index.installIn(model);
    return ids;
}

}  // namespace zarvo::test
