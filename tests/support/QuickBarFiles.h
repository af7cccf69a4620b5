#pragma once
// The small homes the quick bar's tests search: each replaces the model's live index, as a new
// index, with folders and files below /home/ann.

#include <map>
#include <string>
#include <vector>

#include "index/AppModel.h"
#include "support/EditIndex.h"
#include "support/LiveIndex.h"

namespace zarvo::test {

// Puts `index` in place of the model's live one, as a new index.
inline void replaceLiveIndex(AppModel& model, FileIndex index) {
    editIndex(model, [&](FileIndex& live) {
        live = std::move(index);
        test::renewSerial(model);
    });
}

// The root, /home and /home/ann; answers the id of /home/ann.
inline int32_t annsHome(FileIndex& index) {
    const int32_t root = index.append("", -1, true, false, 0, 0);
    const int32_t homes = index.append("home", root, true, false, 0, 0);
    return index.append("ann", homes, true, false, 0, 0);
}

struct InvoicesAndNotes {
    int32_t documents = -1;
    std::vector<int32_t> invoices, notes;
};

// /home/ann/Documents with three invoices, /home/ann with two notes and `reports` reports; every
// invoice and note name is prefixed with `prefix`.
inline InvoicesAndNotes putInvoicesAndNotes(AppModel& model, int reports = 0, const std::string& prefix = "") {
    FileIndex index;
    const int32_t ann = annsHome(index);
    InvoicesAndNotes made;
    made.documents = index.append("Documents", ann, true, false, 0, 0);
    for (int i = 0; i < 3; ++i)
        made.invoices.push_back(
            index.append(prefix + "invoice " + std::to_string(i) + ".pdf", made.documents, false, false, 10, 1000));
    for (int i = 0; i < 2; ++i)
        made.notes.push_back(index.append(prefix + "note " + std::to_string(i) + ".txt", ann, false, false, 10, 1000));
    for (int i = 0; i < reports; ++i) index.append("report " + std::to_string(i) + ".txt", ann, false, false, 10, 1000);
    replaceLiveIndex(model, std::move(index));
    return made;
}

// Three invoices in Documents, two bills that only other words for "invoice" find, one in a folder
// of its own (Taxes); every name is prefixed with `prefix`. Answers the ids by unprefixed name,
// the two folders' too.
inline std::map<std::string, int32_t> putInvoicesAndBills(AppModel& model, const std::string& prefix = "") {
    FileIndex index;
    const int32_t ann = annsHome(index);
    std::map<std::string, int32_t> ids;
    const int32_t documents = ids["Documents"] = index.append("Documents", ann, true, false, 0, 0);
    const int32_t taxes = ids["Taxes"] = index.append("Taxes", ann, true, false, 0, 0);
    for (const std::string name : {"invoice 0.pdf", "invoice 1.pdf", "invoice 2.pdf"})
        ids[name] = index.append(prefix + name, documents, false, false, 10, 1765800000);
    ids["bill march.pdf"] = index.append(prefix + "bill march.pdf", ann, false, false, 10, 1765800000);
    ids["bill april.pdf"] = index.append(prefix + "bill april.pdf", taxes, false, false, 10, 1765800000);
    replaceLiveIndex(model, std::move(index));
    return ids;
}

}  // namespace zarvo::test
