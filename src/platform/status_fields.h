#pragma once
// The fields of the main window's status strip, left to right, as
// WindowFramework::SetStatusText addresses them.

namespace orvanex::ids {

// The progress word of a long operation (loading, saving, a run).
inline constexpr int FieldProgress = 901;
// 902..906 are the read-outs, emptied together: a run's values of a point in
// the first four, the mouse read-out in all five.
inline constexpr int FieldTime = 902;
inline constexpr int FieldCurrent = 903;
inline constexpr int FieldPotential = 904;
inline constexpr int FieldIndex = 905;
inline constexpr int FieldLastReadout = 906;

} // namespace orvanex::ids
