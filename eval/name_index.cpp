// The name index (see name_index.h): the place of every region of the two
// windows' documents and, per document, the regions that define each name,
// in worksheet order. Built by one walk after the region lists changed; a
// definition made since is inserted in order.
#include "eval/name_index.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "eval/evaluate.h"
#include "worksheet/region.h"

NameIndexState name_index_state = {1, 0};

namespace {

struct Place {
    uint32_t order; // position in its document
    int doc;
};

struct Definers {
    std::vector<uint32_t> orders; // ascending
    std::vector<Region *> regions;
};

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The last definition noted since the index was built.
struct Noted {
    const Region *region = nullptr;
    std::string name;
};

struct Index {
    bool built = false;
    uint32_t generation = 0;
    std::unordered_map<const Region *, Place> places;
    std::unordered_map<std::string, Definers, NameHash, std::equal_to<>> names[2];
    Noted last_noted;
};
Index ix;

void add(Definers &d, uint32_t order, Region *r) {
    auto it = std::lower_bound(d.orders.begin(), d.orders.end(), order);
    if (it != d.orders.end() && *it == order) return; // there already
    size_t k = size_t(it - d.orders.begin());
    d.orders.insert(it, order);
    d.regions.insert(d.regions.begin() + long(k), r);
}

void build() {
    ix.places.clear();
    for (int d = 0; d < 2; d++) {
        ix.names[d].clear();
        uint32_t order = 0;
        for (Region *r = region_state.documents[d].first; r; r = r->next, order++) {
            ix.places[r] = Place{order, d};
            if (const char *name = region_defined_name(r)) {
                Definers &def = ix.names[d][name];
                def.orders.push_back(order);
                def.regions.push_back(r);
            }
        }
    }
    ix.built = true;
    ix.generation = region_state.generation;
    ix.last_noted = Noted{};
    name_index_state.builds++;
}

bool current() {
    return ix.built && ix.generation == region_state.generation;
}

} // namespace

void name_index_reset() {
    ix.built = false;
    ix.last_noted = Noted{};
    ix.places.clear();
    for (auto &m : ix.names)
        m.clear();
    name_index_state = NameIndexState{1, 0};
}

int name_index_find(const Region *start, const char *name, NameCandidates *c) {
    if (!name_index_state.enabled || !start || !name) return 0;
    if (!current()) build();
    auto p = ix.places.find(start);
    if (p == ix.places.end()) return 0;
    auto &names = ix.names[p->second.doc];
    auto it = names.find(std::string_view(name));
    if (it == names.end()) {
        *c = NameCandidates{nullptr, 0, 0};
        return 1;
    }
    const Definers &d = it->second;
    auto at = std::lower_bound(d.orders.begin(), d.orders.end(), p->second.order);
    *c = NameCandidates{d.regions.data(), int(d.regions.size()), int(at - d.orders.begin())};
    return 1;
}

void name_index_note(const Region *r, const char *name) {
    if (!r || !name || !current()) return; // the next build reads it from the equation
    // An equation that defines the elements of an array one by one tells the
    // index of the same name once an element; entries are only ever added
    // until the next build, so the second time is already there.
    Noted &last = ix.last_noted;
    if (last.region == r && strcmp(last.name.c_str(), name) == 0) return;
    auto p = ix.places.find(r);
    if (p == ix.places.end()) return;
    // Looked up by its text first: a name defined before (every definition
    // of a recalculation) makes no key string.
    auto &names = ix.names[p->second.doc];
    auto n = names.find(std::string_view(name));
    Definers &d = n != names.end() ? n->second : names[name];
    add(d, p->second.order, const_cast<Region *>(r));
    last.region = r;
    last.name = name;
}
