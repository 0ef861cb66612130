#pragma once
// The two built-in root paths, the only defaults the system has.
namespace tallowcap {

// Where an interactive run starts, and what the menu's path entry offers: the top of drive C:.
inline constexpr const char* kInteractiveRootPath = "C:\\";
// The bulletin-board installation: what the restore's path entry offers, and where Esc or a badly
// formed path in a backup leads back to.
inline constexpr const char* kDefaultRootPath = "C:\\WC30";

}  // namespace tallowcap
