#pragma once

#include <string>
#include <vector>

#include "ComponentLibrary/ComponentLibrary.hpp"
#include "ComponentLibrary/ScannedLibraryModule.hpp"

namespace brenmoor {

// One explicit argument of a factory call: the parameter's name and its
// value as Python source text, exactly as typed.
struct LibraryFactoryArgument {
    std::string name;
    std::string value;

    friend bool operator==(const LibraryFactoryArgument&, const LibraryFactoryArgument&) = default;
};

// A factory chosen in the library browser, with its arguments in the
// factory's parameter order.
struct LibraryFactoryChoice {
    ComponentLibrary library;
    ScannedLibraryModule module;
    LibraryFactory factory;
    std::vector<LibraryFactoryArgument> arguments;

    friend bool operator==(const LibraryFactoryChoice&, const LibraryFactoryChoice&) = default;
};

// A choice for the window to insert into the document.
struct LibraryInsertionRequest : LibraryFactoryChoice {};

// A choice for the preview to build.
struct LibraryPreviewRequest : LibraryFactoryChoice {};

}  // namespace brenmoor
