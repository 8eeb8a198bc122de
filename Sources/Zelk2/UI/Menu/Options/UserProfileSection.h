#pragma once

#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/**
		The player's profile: name, fur colours and where the colours apply. In this least form it
		holds the values it was opened with, shows its title and goes back with Menu; its own page
		replaces the body. Main thread.
	*/
	class UserProfileSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x9C41D6A02E7B853Full, ScrollableMenuSection)

		/** `playerColors`: one palette offset per byte; `customColorMode` 0 never, 1 the first local player, 2 all. */
		UserProfileSection(Haxel::Containers::StringView playerName, std::uint32_t playerColors, std::uint8_t customColorMode);
		~UserProfileSection() override;

		void OnShow(IMenuContainer* root) override;

		Haxel::Containers::StringView GetPlayerName() const noexcept
		{
			return _playerName;
		}
		std::uint32_t GetPlayerColors() const noexcept
		{
			return _playerColors;
		}
		std::uint8_t GetCustomColorMode() const noexcept
		{
			return _customColorMode;
		}

	private:
		Haxel::Containers::String _playerName;
		std::uint32_t _playerColors;
		std::uint8_t _customColorMode;
	};
}
