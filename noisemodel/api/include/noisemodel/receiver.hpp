/// \file
/// The receiver view, from the overall median N (dBW in 1 Hz) and its decile deviations, and the
/// operating noise figure of a receiver behind a lossy antenna.
#pragma once

#include "noisemodel/real.hpp"

namespace noisemodel {

/// The receiver view of the overall noise in a bandwidth.
struct ReceiverView {
  /// The power (dBW, dBm), the voltage (uV), the S-meter reading, the powers exceeded 10 %
  /// and 90 % of the time (dBm) and the field strength (dB(uV/m)), as in Result.
  ///@{
  REAL noise_dbw, noise_dbm, noise_uv, s_meter, noise_p10_dbm, noise_p90_dbm, field_dbuvm;
  ///@}
};
/// P = N + 10 log10 b, dBm = dBW + 30, V = sqrt(50 10^(P/10)) in uV, S = 9 + (dBm + 73) / 6, the
/// levels P + DU and P - DL in dBm, and the field strength Fa + 20 log10 f + 10 log10 b - 95.5.
ReceiverView receiver_view(REAL overall_dbw, REAL du, REAL dl, REAL freq_mhz, REAL bandwidth_hz);

/// The operating noise figure and the external noise's share of it.
struct SystemNoise {
  /// The operating noise figure at the antenna terminals (dB) and the share of the
  /// external noise in the operating noise factor (0 to 1).
  ///@{
  REAL system_nf_db, external_share;
  ///@}
};
/// The operating noise factor at the antenna terminals with the loss L at 290 K:
/// f = fa + (l - 1) + l (fr - 1), fa, l, fr the linear values of Fa, L and NF.
SystemNoise system_noise(REAL fa_db, REAL receiver_nf_db, REAL antenna_loss_db);

}  // namespace noisemodel
