// Placeholder until the Layer III tables, side information, scale factors and
// spectrum stages land.
#include "layer3/l3_tables.h"
#include "layer3/layer3.h"

namespace zeb {

void build_layer3_tables() {
    build_requant_tables();
    build_hybrid_tables();
    build_intensity_tables();
    build_band_tables();
}
void build_requant_tables() {}
void build_band_tables() {}

}  // namespace zeb
