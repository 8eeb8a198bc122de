#pragma once

// Shared by the root controller's tests: a root controller made as the engine makes it, a screen
// that writes every call it receives into a journal, what the current screen shows, and a folder of
// its own for the preferences file and the resume file beside it (`PreferencesFolder`, which lives
// in Tests/Zelk2/PreferencesTestSupport.h for the game's tests).

#include <Vorn/IAppEventHandler.h>
#include <Main/GameEventHandler.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>
#include <Zelk2/UI/Menu/SimpleMessageSection.h>

#include <Support/TestSupport.h>

#include "../Zelk2/PreferencesTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace ScreenTesting
{
	/** What the screens of one test received, in order, each line "<screen>: <call>". */
	using Journal = std::vector<std::string>;

	/** A screen that records its calls; `name` tells screens apart in the journal. */
	class RecordingScreen : public Zelk2::IScreenHandler
	{
	public:
		RecordingScreen(Journal& journal, std::string name, std::int32_t cursorMode = 0)
			: _journal(journal), _name(std::move(name)), _cursorMode(cursorMode)
		{
		}
		~RecordingScreen() override { write("destroyed"); }

		Vorn::Vector2i GetViewSize() override { return {320, 180}; }
		void OnBeginFrame() override { write("begin frame"); }
		void OnEndFrame() override { write("end frame"); }
		void OnInitializeViewport(std::int32_t width, std::int32_t height) override
		{
			write("viewport " + std::to_string(width) + "x" + std::to_string(height));
		}
		void OnKeyPressed(const Vorn::KeyboardEvent& event) override
		{
			write("key pressed " + std::to_string(std::int32_t(event.sym)) + " mod " + std::to_string(event.mod));
		}
		void OnKeyReleased(const Vorn::KeyboardEvent& event) override { write("key released " + std::to_string(std::int32_t(event.sym))); }
		void OnTextInput(const Vorn::TextInputEvent& event) override { write("text " + std::string(event.text, std::size_t(event.length))); }
		void OnTouchEvent(const Vorn::TouchEvent&) override { write("touch"); }
		void OnMouseDown(const Vorn::MouseEvent& event) override { write("mouse down " + std::to_string(event.x)); }
		void OnMouseUp(const Vorn::MouseEvent& event) override { write("mouse up " + std::to_string(event.x)); }
		void OnMouseMove(const Vorn::MouseState& state) override { write("mouse move " + std::to_string(state.x)); }
		void OnMouseWheel(const Vorn::ScrollEvent& event) override { write("wheel " + std::to_string(std::int32_t(event.y))); }
		void OnSuspend() override { write("suspend"); }
		std::int32_t GetCursorMode() override
		{
			write("cursor");
			return _cursorMode;
		}

		void write(const std::string& call) { _journal.push_back(_name + ": " + call); }

	private:
		Journal& _journal;
		std::string _name;
		std::int32_t _cursorMode;
	};

	/** The preferences file in a temporary folder of its own while it lives. */
	using PreferencesFolder = PreferencesTesting::PreferencesFolder;

	/** The root controller as the engine makes it. */
	inline std::unique_ptr<GameEventHandler> makeRootController()
	{
		std::unique_ptr<Vorn::IAppEventHandler> handler = GameEventHandler::Create();
		return std::unique_ptr<GameEventHandler>(static_cast<GameEventHandler*>(handler.release()));
	}

	/** The level name of the current level screen (single player or multiplayer); empty when the current screen is none. */
	inline std::string currentLevelName(const GameEventHandler& root)
	{
		const std::shared_ptr<Zelk2::IScreenHandler>& screen = root.GetCurrentHandler();
		auto* level = (screen != nullptr ? screen->As<Zelk2::LevelHandler>() : nullptr);
		if (level == nullptr) {
			return {};
		}
		const Haxel::Containers::StringView name = level->GetLevelName();
		return std::string(name.data(), name.size());
	}

	/** The section on top of the current main menu when it is a `T`; null otherwise. */
	template<class T>
	T* topSection(const GameEventHandler& root)
	{
		const std::shared_ptr<Zelk2::IScreenHandler>& screen = root.GetCurrentHandler();
		auto* menu = (screen != nullptr ? screen->As<Zelk2::UI::Menu::MainMenu>() : nullptr);
		if (menu == nullptr || menu->GetCurrentSection() == nullptr) {
			return nullptr;
		}
		return menu->GetCurrentSection()->As<T>();
	}

	/** The text of the message on top of the current main menu; empty when there is none. */
	inline std::string shownMessage(const GameEventHandler& root)
	{
		const auto* section = topSection<Zelk2::UI::Menu::SimpleMessageSection>(root);
		if (section == nullptr) {
			return {};
		}
		const Haxel::Containers::StringView text = section->GetText();
		return std::string(text.data(), text.size());
	}
}
