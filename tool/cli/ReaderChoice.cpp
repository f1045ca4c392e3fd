/*
 * Picks a reader by name. An exact name wins even when other names contain it; otherwise the
 * substring must match exactly one reader. When none or several match, the error carries a listing
 * of every reader and whether it holds a card.
 */
#include "cli/ReaderChoice.h"

#include <algorithm>

namespace {

std::string readerList(const std::vector<zizu_rav::Reader>& readers)
{
    if (readers.empty()) {
        return "No reader is connected.";
    }
    std::string list = "Readers:";
    for (const auto& reader : readers) {
        list += "\n  " + readerLine(reader);
    }
    return list;
}

} // namespace

const zizu_rav::Reader& chooseReader(const std::vector<zizu_rav::Reader>& readers, const std::string& name)
{
    const auto exact = std::ranges::find(readers, name, &zizu_rav::Reader::name);
    if (exact != readers.end()) {
        return *exact;
    }
    const auto contains = [&name](const zizu_rav::Reader& reader) { return reader.name.find(name) != std::string::npos; };
    // E.g. readers "A 0" and "A 1" with name "A": two matches, so "Several readers match".
    const auto matches = std::ranges::count_if(readers, contains);
    if (matches == 1) {
        return *std::ranges::find_if(readers, contains);
    }
    const std::string problem = matches == 0 ? "No reader matches \"" : "Several readers match \"";
    throw ReaderChoiceError(problem + name + "\".\n" + readerList(readers));
}

std::string readerLine(const zizu_rav::Reader& reader)
{
    return reader.name + (reader.status.test(zizu_rav::Reader::Status::PRESENT) ? ": card present" : ": no card");
}
