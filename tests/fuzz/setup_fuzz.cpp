// Setup files: lim_readBuffer (defaults, then the text read from a memory
// buffer) into every structure of the built-in schema.  The input's first
// byte chooses the structure; the rest is the text.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "setup/setup_engine.h"
#include "setup/setup_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const setup_schema_table* schema = setup_builtin_schema();
    if (schema->count < 1) return 0;
    const setup_structure& s = schema->structures[data[0] % schema->count];
    // The structure in a block of exactly its size, so that a write past it is seen.
    std::vector<uint8_t> structure(s.size);
    // The text as a file would give it: not terminated.
    std::vector<char> text(data + 1, data + size);
    setup_text_buffer source{text.data(), static_cast<int32_t>(text.size())};
    lim_readBuffer(&source, s.name, structure.data(), setup_process);
    if (source.left < 0 || source.left > static_cast<int32_t>(text.size())) std::abort();
    return 0;
}
