/*
 * Stores one property-list dictionary in a regular file wrapper and reads it back, and walks
 * wrapper trees by path. A null value is written as empty contents, and empty contents read back
 * as null. The listing joins preferred names while recursing through folders; the lookup descends
 * one path component at a time.
 */
#include "deckcore/util/system/NSFileWrapper+KXExtensions.h"
#include "platform/foundation/PropertyList.h"

using plat::FileWrapper;
using plat::Ref;
using plat::Value;

Value quorDictionaryRepresentation(const FileWrapper& wrapper)
{
    if (!wrapper.isRegularFile()) return Value();
    plat::Data contents = wrapper.regularFileContents();
    if (contents.empty()) return Value();
    Value plist = plat::PropertyList::read(contents);
    return plist.isDictionary() ? plist : Value();
}

Ref<FileWrapper> fileWrapperWithQuorDictionary(const Value& dictionary)
{
    // Null yields a file without bytes, whereas a value of another type yields no wrapper, so the
    // two cases stay distinct.
    if (dictionary.isNull()) return FileWrapper::regularFileWithContents(plat::Data());
    if (!dictionary.isDictionary()) return {};
    plat::Error error;
    plat::Data xml = plat::PropertyList::writeXML(dictionary, &error);
    if (xml.empty()) return {};
    return FileWrapper::regularFileWithContents(std::move(xml));
}

std::string originalPreferredQuorFilename(const FileWrapper& wrapper)
{
    const std::string& name = wrapper.preferredFilename();
    const std::string marker = KXFileWrapperUniquingMarker;
    size_t at = name.find(marker);
    if (at == std::string::npos) return name;
    // A name holding the marker twice is ambiguous and stays whole; with M as marker, "aMb" gives
    // "b" but "aMbMc" stays "aMbMc".
    if (name.find(marker, at + marker.size()) != std::string::npos) return name;
    return name.substr(at + marker.size());
}

FileWrapper* quorWrapperForPath(FileWrapper& wrapper, const std::string& path)
{
    FileWrapper* current = &wrapper;
    size_t start = 0;
    // start may equal the path's size: "a/" leaves a last, empty component, which is skipped, so
    // it finds the same wrapper as "a". An empty path returns the starting wrapper.
    while (current && start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!component.empty()) current = current->isDirectory() ? current->fileWrapperNamed(component) : nullptr;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return current;
}

std::vector<std::string> quorWrapperContentsWithRootWrapperPath(const FileWrapper& wrapper, const std::string& rootPath)
{
    std::vector<std::string> paths;
    for (const auto& [key, child] : wrapper.fileWrappers()) {
        const std::string& name = child->preferredFilename().empty() ? key : child->preferredFilename();
        std::string joined = rootPath.empty() ? name : rootPath + "/" + name;
        if (child->isDirectory()) {
            // A folder adds only what lies inside it, so an empty folder leaves no trace in the
            // list.
            auto inner = quorWrapperContentsWithRootWrapperPath(*child, joined);
            paths.insert(paths.end(), inner.begin(), inner.end());
        } else {
            paths.push_back(std::move(joined));
        }
    }
    return paths;
}

std::vector<std::string> quorWrapperContents(const FileWrapper& wrapper)
{
    return quorWrapperContentsWithRootWrapperPath(wrapper, wrapper.preferredFilename());
}
