// Maps the pages of freshly allocated memory that is about to be filled, in
// one call instead of one page fault per page. Only a hint: it does nothing
// where the system has no such call, and the memory's content is unchanged.
#pragma once
#include <cstddef>

namespace qwt {

void prefault_pages(void* p, std::size_t bytes);

}  // namespace qwt
