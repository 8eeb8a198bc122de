#pragma once

// The main menu screen, as the root controller reaches it. This is its least form: a menu container
// whose section stack works but which draws nothing and sets up no viewports. The menus replace the
// body.

#include "Vorn/Base/BitArray.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/UI/Menu/MenuContainerBase.h"
#include "Zelk2/UI/Menu/MenuSection.h"

#include <cstdint>

namespace Zelk2
{
	class IRootController;
}

namespace Zelk2::UI::Menu
{
	class MainMenu : public IScreenHandler, public MenuContainerBase
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x11C552C07C8F38F1ull, IScreenHandler, MenuContainerBase)

		/** `afterIntro`: the intro played just before. */
		MainMenu(IRootController* root, bool afterIntro);
		~MainMenu() override;

		using IScreenHandler::As;

		/** Returns the stack to its first section and shows it again. */
		void Reset();

		void OnKeyPressed(const Vorn::KeyboardEvent& event) override;
		void OnKeyReleased(const Vorn::KeyboardEvent& event) override;

		void ChangeLevel(LevelInitialization&& levelInit) override;
		bool HasResumableState() override;
		void ResumeSavedState() override;
		void ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port) override;
		bool CreateServer(Multiplayer::ServerInitialization&& serverInit) override;
		void ApplyPreferencesChanged(ChangedPreferencesType type) override;
		Vorn::Vector2i GetViewSize() override;
		Rendering::UpscaleRenderPassWithLayers* GetUpscalePass() override;
		/** The first section is the menu itself in this form: the stack is emptied. */
		void ResetSections() override;
		const Vorn::BitArray& GetPressedKeys() override;

		IRootController* GetRootController() const noexcept { return _root; }
		bool IsAfterIntro() const noexcept { return _afterIntro; }
		std::int32_t GetResetCount() const noexcept { return _resetCount; }

	private:
		IRootController* _root;
		bool _afterIntro;
		std::int32_t _resetCount;
		/** Held keys by engine key code. */
		Vorn::BitArray _pressedKeys;
	};
}
