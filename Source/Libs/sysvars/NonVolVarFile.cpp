/*
 * Converts a variable store to a JSON file and reads such a file back. Saving runs from
 * buildVariablesVar to writeFile; loading runs from readFile through parseText, and the caller
 * hands the parsed result to forEachVariable, whose callback decides what to do with each entry.
 * Nothing here writes into the store.
 */
#include "NonVolVarFile.h"
#include <Utilities.h>
#include "FileRead.h"
#include "FileWrite.h"
#include "Logging.h"
#include "StreamVariableData.h"
#include "SysVarStoreVer2.h"

namespace nonvolvar
{
juce::var buildVariablesVar(SysVarStoreVer2& store)
{
    juce::Array<juce::var> list;
    for (const auto& name : store.getVariableNames())
    {
        if (name.isEmpty())
        {
            logPrintf("StoreUser with null name");
            continue;
        }
        auto* element = new juce::DynamicObject();
        element->setProperty("Name", name);
        // Saved as text, so the type is lost: a number 5 comes back as the text "5".
        element->setProperty("Value", store.getVariableValue(name).toString());
        element->setProperty("Unit", store.getUnit(name));
        list.add(juce::var(element));
    }
    auto* top = new juce::DynamicObject();
    top->setProperty("Variables", list);
    return juce::var(top);
}

void forEachVariable(const juce::var& parsed, const std::function<void(const juce::String&, const juce::String&,
                                                                            const juce::String&)>& apply)
{
    // The pointer looks into parsed, so apply must not change that list while the loop runs.
    // Entries with an empty name are passed on too.
    const auto* list = parsed["Variables"].getArray();
    if (list == nullptr)
        return;
    for (const auto& element : *list)
    {
        // A non-object element reads every key as void, which is empty text.
        apply(element["Name"].toString(), element["Value"].toString(), element["Unit"].toString());
    }
}

juce::Result parseText(const char* bytes, size_t size, juce::var& parsed)
{
    // The file is written as UTF-8 without a signature; one written by hand may carry it.
    const size_t mark = utf8ByteOrderMarkLength(bytes, size);
    // With a three-byte signature, 100 bytes leave 97 to parse.
    return parseUntrustedJson(validUtf8Text(bytes + mark, size - mark), parsed);
}

juce::Result readFile(const juce::File& file, juce::var& parsed)
{
    if (!file.existsAsFile())
        return juce::Result::fail("The file doesn't exist");
    // Far above any variable list; a larger file is not read into memory.
    constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    juce::MemoryBlock bytes;
    if (readOwnFile(file, bytes, maxFileBytes).failed())
        return juce::Result::fail("Cannot read " + file.getFullPathName());
    const auto result = parseText(static_cast<const char*>(bytes.getData()), bytes.getSize(), parsed);
    if (result.failed())
        return juce::Result::fail("Unknown Error");
    return juce::Result::ok();
}

juce::File preserveUnreadableFile(const juce::File& file)
{
    juce::var ignored;
    // Any failure of readFile counts, so a file that exists but can't be read is also copied, not
    // just one with broken JSON.
    if (!file.existsAsFile() || readFile(file, ignored).wasOk())
        return {};
    const auto copy = copyAsideAsBackup(file);
    if (copy == juce::File())
        logPrintf("StoreUser: could not keep a copy of the unreadable %s", file.getFullPathName().toRawUTF8());
    else
        logPrintf("StoreUser: %s does not parse, kept as %s", file.getFullPathName().toRawUTF8(),
                  copy.getFullPathName().toRawUTF8());
    return copy;
}

juce::Result writeFile(const juce::File& file, SysVarStoreVer2& store)
{
    // The rename replaces the old content, so preserveUnreadableFile is of use only before this
    // call.
    return writeTextFileAtomically(file, juce::JSON::toString(buildVariablesVar(store), false), ownerOnlyFileMode);
}
}
