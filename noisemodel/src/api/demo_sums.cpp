// The SHA-256 sums of the demo data base that noisecoef demo writes, so that a result computed
// from those files says that it comes from the demo data base. Kept with the source, so that the
// API builds without the toolkit; the test DemoSums.AreThoseOfTheDemoFilesTheBuildWrites fails,
// naming the sums to write here, when the demo files change.
#include "demo_sums.hpp"

namespace noisemodel::detail {

const std::array<DemoSum, 8> DEMO_SUMS = {{
    {"ISCOF1", "8861fd8aa8240a3e7145f712169e23b58db0b82f0b51caf8b311af67bfc353a6"},
    {"ISCOF2", "58303848a072966eda5996c423f97da0725cf22d57ed5f7ddbde3732c82047a2"},
    {"ISCOF3", "b75812015ad420b8fefb7fb258050f69c819e7512d85b0494c6366f31f111911"},
    {"ISCOF4", "b31c33853d03f3430fee0da5f3e0c818c907adf5b3f770a2310bed03d6589414"},
    {"VDCOF1", "de12e0e493cc0e3e69ffbb5818af55b231483a33a77af76b639b9c056289678b"},
    {"VDCOF2", "de12e0e493cc0e3e69ffbb5818af55b231483a33a77af76b639b9c056289678b"},
    {"VDCOF3", "de12e0e493cc0e3e69ffbb5818af55b231483a33a77af76b639b9c056289678b"},
    {"VDCOF4", "de12e0e493cc0e3e69ffbb5818af55b231483a33a77af76b639b9c056289678b"},
}};

}  // namespace noisemodel::detail
