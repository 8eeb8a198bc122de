#pragma once

// What the menu tests share: a menu container without canvases or device that records the sounds,
// drawn elements and level changes it is asked for and taps keys the test chooses (`TestContainer`),
// the same container standing in for the pause menu (`TestInGameMenu`), which a section that behaves
// differently in a running level finds through its container's type query, and a section that writes
// everything that happens to it into a journal (`JournalSection`). Gamepads come from
// MenuInputTestSupport.h (`TestPads`), which the menus reach through GetMenuInputManager().

#include <Vorn/Base/BitArray.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/UI/Menu/Core/InGameMenu.h>
#include <Zelk2/UI/Menu/Core/MenuContainerBase.h>
#include <Zelk2/UI/Menu/Core/MenuSection.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MenuTesting
{
	using Zelk2::UI::Menu::MenuSection;

	struct PlayedSound
	{
		std::string identifier;
		float gain = 0.0f;

		friend bool operator==(const PlayedSound&, const PlayedSound&) = default;
	};

	/** An element drawn through the container: its animation state and where. */
	struct DrawnElement
	{
		std::uint32_t state = 0;
		float x = 0.0f;
		float y = 0.0f;
		std::uint16_t z = 0;
	};

	struct DrawnText
	{
		std::string text;
		float x = 0.0f;
		float y = 0.0f;
		std::uint16_t z = 0;
		Zelk2::UI::Alignment alignment = Zelk2::UI::Alignment::Center;
		Vorn::Colorf color;
	};

	struct DrawnSolid
	{
		float x = 0.0f;
		float y = 0.0f;
		float width = 0.0f;
		float height = 0.0f;
		std::uint16_t z = 0;
		Vorn::Colorf color;
	};

	/**
		A container whose owner is the test: the keys it holds, the view size it reports, and every
		sound and element recorded instead of played or drawn (unless `realSounds` lets the base
		play them). Frames run through frame().
	*/
	template<class Base>
	class BasicTestContainer : public Base
	{
	public:
		using Base::_canvases;
		using Base::_metadata;
		using Base::_pressedActions;
		using Base::_smallFont;
		using Base::ClearSections;
		using Base::SwitchToSection;
		using Base::UpdatePressedActions;
		using Base::UpdateSections;

		/** The default bindings: the keys the tests hold are the players' own. `args` go to the base. */
		template<class... Args>
		explicit BasicTestContainer(Args&&... args) : Base(std::forward<Args>(args)...), keys(228)
		{
			Zelk2::UI::ControlScheme::Reset();
		}

		void ChangeLevel(Zelk2::LevelInitialization&& levelInit) override
		{
			levels.push_back(std::move(levelInit));
		}
		bool HasResumableState() override
		{
			return false;
		}
		void ResumeSavedState() override {}
		void ConnectToServer(Haxel::Containers::StringView, std::uint16_t) override {}
		bool CreateServer(Zelk2::Multiplayer::ServerInitialization&&) override
		{
			return false;
		}
		void ApplyPreferencesChanged(Zelk2::UI::Menu::ChangedPreferencesType type) override
		{
			changes.push_back(type);
			this->ApplyCommonPreferencesChanged(type);
		}
		Vorn::Vector2i GetViewSize() override
		{
			return viewSize;
		}
		Zelk2::Rendering::UpscaleRenderPassWithLayers* GetUpscalePass() override
		{
			return pass;
		}
		void ResetSections() override
		{
			resets++;
			ClearSections();
			if (firstSection) {
				SwitchToSection(firstSection());
			}
		}
		const Vorn::BitArray& GetPressedKeys() override
		{
			return keys;
		}

		void PlaySfx(Haxel::Containers::StringView identifier, float gain) override
		{
			if (realSounds) {
				Base::PlaySfx(identifier, gain);
			} else {
				sounds.push_back({std::string(identifier.data(), identifier.size()), gain});
			}
		}
		void DrawElement(Zelk2::AnimState state, std::int32_t frame, float x, float y, std::uint16_t z, Zelk2::UI::Alignment alignment,
			const Vorn::Colorf& color, float scaleX, float scaleY, bool additive, bool unaligned) override
		{
			elements.push_back({std::uint32_t(state), x, y, z});
			if (realDrawing) {
				Base::DrawElement(state, frame, x, y, z, alignment, color, scaleX, scaleY, additive, unaligned);
			}
		}

		void DrawStringShadow(Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z,
			Zelk2::UI::Alignment alignment, const Vorn::Colorf& color, float scale = 1.0f, float angleOffset = 0.0f, float varianceX = 4.0f,
			float varianceY = 4.0f, float speed = 0.4f, float charSpacing = 1.0f, float lineSpacing = 1.0f) override
		{
			texts.push_back({std::string(text.data(), text.size()), x, y, z, alignment, color});
			Base::DrawStringShadow(text, charOffset, x, y, z, alignment, color, scale, angleOffset, varianceX, varianceY, speed, charSpacing, lineSpacing);
		}
		void DrawSolid(float x, float y, std::uint16_t z, Zelk2::UI::Alignment alignment, Vorn::Vector2f size, const Vorn::Colorf& color,
			bool additive = false) override
		{
			solids.push_back({x, y, size.X, size.Y, z, color});
			Base::DrawSolid(x, y, z, alignment, size, color, additive);
		}

		/** One frame of the container's work: the menu actions from the held keys (no gamepads), then the sections. */
		void frame(float timeMult = 1.0f)
		{
			UpdatePressedActions(nullptr, 0);
			UpdateSections(timeMult);
		}
		void hold(Vorn::KeySym key, bool held = true)
		{
			keys.set(std::uint64_t(key), held);
		}
		/** Holds `key` for one frame and lets it go for the next. */
		void tap(Vorn::KeySym key)
		{
			hold(key);
			frame();
			hold(key, false);
			frame();
		}
		/** Takes every section off the stack. */
		void clearSections()
		{
			ClearSections();
		}
		void useMetadata(Zelk2::Resources::Metadata* metadata)
		{
			_metadata = metadata;
		}
		void useFont(Zelk2::UI::Font* font)
		{
			_smallFont = font;
		}
		/** The container's three canvases (main, clipped, overlay), whose draw steps draw the sections of their layer. */
		void makeCanvases()
		{
			this->CreateCanvases();
		}
		/** Sets the held actions of both halves as a container does when it opens. */
		void holdActions(std::uint32_t bits)
		{
			_pressedActions = bits | bits << 16;
		}

		Vorn::Vector2i viewSize = Vorn::Vector2i(640, 360);
		Zelk2::Rendering::UpscaleRenderPassWithLayers* pass = nullptr;
		/** Elements are drawn through the base as well as recorded. */
		bool realDrawing = false;
		Vorn::BitArray keys;
		std::vector<PlayedSound> sounds;
		std::vector<DrawnElement> elements;
		/** Every text drawn through DrawStringShadow() and every solid rectangle. */
		std::vector<DrawnText> texts;
		std::vector<DrawnSolid> solids;
		/** The level changes asked for. */
		std::vector<Zelk2::LevelInitialization> levels;
		bool realSounds = false;
		std::int32_t resets = 0;
		std::function<std::unique_ptr<MenuSection>()> firstSection;
		/** Every ApplyPreferencesChanged(), in order. */
		std::vector<Zelk2::UI::Menu::ChangedPreferencesType> changes;
	};

	using TestContainer = BasicTestContainer<Zelk2::UI::Menu::MenuContainerBase>;
	/** The same container standing in for a level's pause menu: sections take it for one. */
	using TestInGameMenu = BasicTestContainer<Zelk2::UI::Menu::InGameMenu>;

	/** A section that writes what happens to it ("<name> shown", "hidden", "updated", "destroyed") into a journal. */
	class JournalSection : public MenuSection
	{
	public:
		JournalSection(std::vector<std::string>& journal, std::string name) : _journal(journal), _name(std::move(name)) {}
		~JournalSection() override
		{
			write("destroyed");
		}

		Vorn::Recti GetClipRectangle(const Vorn::Recti& contentBounds) override
		{
			(void)contentBounds;
			return clip;
		}
		void OnShow(Zelk2::UI::Menu::IMenuContainer* root) override
		{
			MenuSection::OnShow(root);
			write("shown");
		}
		void OnHide() override
		{
			MenuSection::OnHide();
			write("hidden");
		}
		void OnLayoutChanged(Zelk2::UI::Menu::IMenuContainer*) override
		{
			write("layout");
		}
		void OnUpdate(float) override
		{
			write("updated");
			if (onUpdate) {
				onUpdate(*this);
			}
		}
		void OnDraw(Zelk2::UI::Canvas*) override {}
		void OnTouchEvent(const Vorn::TouchEvent&, const Vorn::Vector2i&) override {}
		Zelk2::UI::Menu::NavigationFlags GetNavigationFlags() override
		{
			return flags;
		}
		Zelk2::UI::Menu::SectionTransitionInfo GetTransition() override
		{
			return transition;
		}

		void write(const std::string& what)
		{
			_journal.push_back(_name + " " + what);
		}

		Vorn::Recti clip;
		Zelk2::UI::Menu::NavigationFlags flags = Zelk2::UI::Menu::NavigationFlags::AllowAll;
		Zelk2::UI::Menu::SectionTransitionInfo transition;
		std::function<void(JournalSection&)> onUpdate;

	private:
		std::vector<std::string>& _journal;
		std::string _name;
	};
}
