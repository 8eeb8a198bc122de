// Reads arbitrary bytes as the preferences' configuration file, then uses what it read as the
// game does: the bindings turned into menu actions from every key and gamepad input, and each
// binding's name or glyph looked up as the remapping rows draw it. Any crash, sanitizer report,
// leak, hang or runaway allocation is a fault of the reader or of those users.

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/BitArray.h>
#include <Vorn/Input/HeadlessInputManager.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/UI/Menu/Core/GamepadButtonLabels.h>

#include <cstddef>
#include <cstdint>

using Zelk2::PreferencesCache;
using Zelk2::UI::ControlScheme;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	Haxel::IO::MemoryStream stream(data, std::int64_t(size));
	if (PreferencesCache::ReadConfiguration(stream, "fuzz")) {
		// What was read must look up without harm.
		PreferencesCache::GetLanguage();
		PreferencesCache::GetEpisodeEnd("prince");
		PreferencesCache::GetEpisodeContinue("Prince");

		// Every key held, then none; every gamepad with every button and axis pushed.
		Vorn::BitArray keys(256);
		ControlScheme::GamepadState pushed;
		for (bool& button : pushed.pressedButtons) {
			button = true;
		}
		for (float& axis : pushed.axesValues) {
			axis = -1.0f;
		}
		const ControlScheme::GamepadState* pads[ControlScheme::MaxGamepads] = {&pushed, &pushed, &pushed, &pushed, &pushed, &pushed};
		(void)ControlScheme::FetchPressedActions(keys, pads, ControlScheme::MaxGamepads);
		for (std::uint64_t key = 0; key < 256; key++) {
			keys.set(key, true);
		}
		(void)ControlScheme::FetchPressedActions(keys, pads, ControlScheme::MaxGamepads);

		Vorn::HeadlessInputManager input;
		for (std::int32_t player = 0; player < ControlScheme::MaxSupportedPlayers; player++) {
			for (std::int32_t action = 0; action < ControlScheme::PlayerActionsCount; action++) {
				for (const Zelk2::UI::MappingTarget& target : ControlScheme::GetMappings(player, Zelk2::PlayerAction(action))) {
					(void)Zelk2::UI::Menu::DescribeMappingTarget(target, Zelk2::UI::Menu::GamepadButtonLabels(PreferencesCache::GamepadButtonLabels), &input);
				}
			}
		}
	}
	return 0;
}
