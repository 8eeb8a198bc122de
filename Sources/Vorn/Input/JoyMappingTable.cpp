#include "Vorn/Input/JoyMappingTable.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/StringView.h"

#include <SDL.h>

namespace Vorn::Implementation
{
	using Haxel::Containers::Array;
	using Haxel::Containers::String;
	using Haxel::Containers::StringView;

	namespace
	{
		// Device lines SDL's database does not carry, looked up by GUID: each is added only when SDL
		// has no line of its own for that GUID.
		constexpr StringView OwnDeviceLines[] = {
			"03008fe54c050000cc09000000006800,Sony DualShock 4,a:b0,b:b1,back:b4,dpdown:b12,dpleft:b13,dpright:b14,dpup:b11,guide:b5,leftshoulder:b9,leftstick:b7,lefttrigger:a4,leftx:a0,lefty:a1,rightshoulder:b10,rightstick:b8,righttrigger:a5,rightx:a2,righty:a3,start:b6,touchpad:b15,x:b2,y:b3",
		};

		// Pads without an entry of their own fall back to this one.
		constexpr StringView XInputLine =
			"xinput,XInput Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,guide:b10,leftshoulder:b4,leftstick:b8,lefttrigger:a4,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b9,righttrigger:a5,rightx:a2,righty:a3,start:b7,x:b2,y:b3,";

		// SDL lists its generic HIDAPI entry under the name "*" (its GUID field, the tag "hidapi", does
		// not survive SDL's GUID parsing); the entry is given its tag back and goes last.
		constexpr StringView HidApiName = "*";
		constexpr StringView HidApiTag = "hidapi";

		/** `line` without its "platform:" elements: SDL adds one to every line it hands out. */
		String withoutPlatform(StringView line)
		{
			String result;
			StringView rest = line;
			bool first = true;
			while (!rest.empty()) {
				const auto parts = rest.partition(',');
				const StringView element = parts[0];
				rest = parts[2];
				if (element.trimmed().hasPrefix("platform:")) {
					continue;
				}
				result = first ? String(element) : String::concatenate(StringView(result), ',', element);
				first = false;
			}
			return result;
		}

		StringView guidOf(StringView line) { return line.partition(',')[0].trimmed(); }
		StringView nameOf(StringView line) { return line.partition(',')[2].partition(',')[0].trimmed(); }

		/** Keeps SDL from adding the environment's mappings to its database while we read it. */
		class HintsOverridden
		{
		public:
			HintsOverridden()
			{
				SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLERCONFIG, "", SDL_HINT_OVERRIDE);
				SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLERCONFIG_FILE, "", SDL_HINT_OVERRIDE);
			}
			~HintsOverridden()
			{
				SDL_ResetHint(SDL_HINT_GAMECONTROLLERCONFIG);
				SDL_ResetHint(SDL_HINT_GAMECONTROLLERCONFIG_FILE);
			}
			HintsOverridden(const HintsOverridden&) = delete;
			HintsOverridden& operator=(const HintsOverridden&) = delete;
		};

		bool appendLine(Array<String>& lines, String line)
		{
			if (lines.append(std::move(line)) == nullptr) {
				LOGE("Cannot store the built-in gamepad mappings");
				return false;
			}
			return true;
		}
	}

	Array<String> GetBuiltInJoyMappings()
	{
		Array<String> lines;
		String hidApi;
		{
			HintsOverridden hints;
			if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
				LOGE("SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) failed: {}", SDL_GetError());
				return lines;
			}
			const int count = SDL_GameControllerNumMappings();
			if (count > 0 && !lines.reserve(std::size_t(count) + std::size(OwnDeviceLines) + 2)) {
				SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
				return lines;
			}
			for (int i = 0; i < count; i++) {
				char* mapping = SDL_GameControllerMappingForIndex(i);
				if (mapping == nullptr) {
					continue;
				}
				String line = withoutPlatform(mapping);
				SDL_free(mapping);
				if (nameOf(line) == HidApiName) {
					hidApi = String::concatenate(HidApiTag, StringView(line).slice(guidOf(line).size(), StringView(line).size()));
					continue;
				}
				if (!appendLine(lines, std::move(line))) {
					break;
				}
			}
			SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
		}

		for (StringView own : OwnDeviceLines) {
			bool known = false;
			for (const String& line : lines) {
				if (guidOf(line) == guidOf(own)) {
					known = true;
					break;
				}
			}
			if (!known && !appendLine(lines, String(own))) {
				return lines;
			}
		}
		if (!appendLine(lines, String(XInputLine))) {
			return lines;
		}
		if (!hidApi.empty()) {
			(void)appendLine(lines, std::move(hidApi));
		}
		return lines;
	}
}
