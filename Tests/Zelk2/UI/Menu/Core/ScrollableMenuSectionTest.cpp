// List sections and their scrolling list: navigation with key repeat, wrapping, layout and scroll
// shades, centring the selection, taps, flicks with momentum, going back, and editing entries.

#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include <Zelk2/UI/Menu/Core/MenuItems.h>
#include <Zelk2/UI/Menu/Core/ScrollableMenuSection.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace MenuTesting;
using Vorn::KeySym;
using Zelk2::PlayerAction;
using Zelk2::UI::Menu::IMenuContainer;
using Zelk2::UI::Menu::MenuListItem;
using Zelk2::UI::Menu::NavigationFlags;
using Zelk2::UI::Menu::ScrollableMenuList;
using Zelk2::UI::Menu::ScrollableMenuSection;

namespace
{
	/** An entry of a fixed height that counts its activations and selections. */
	class TestItem : public MenuListItem
	{
	public:
		explicit TestItem(float height) : height(height) {}

		float GetHeight() override
		{
			return height;
		}
		void OnDraw(IMenuContainer* root, Zelk2::UI::Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset) override
		{
			MenuListItem::OnDraw(root, canvas, rect, charOffset);
			draws++;
		}
		void Activate(IMenuContainer*) override
		{
			activations++;
		}
		void OnSelected() override
		{
			selections++;
		}
		bool IsEditing() override
		{
			return editing;
		}

		float height;
		std::int32_t draws = 0;
		std::int32_t activations = 0;
		std::int32_t selections = 0;
		bool editing = false;
	};

	/** A list section of `count` entries of 40 pixels, built at its first showing, the first selected. */
	class TestListSection : public ScrollableMenuSection
	{
	public:
		explicit TestListSection(std::int32_t count) : _count(count) {}

		void OnShow(IMenuContainer* root) override
		{
			ScrollableMenuSection::OnShow(root);
			if (_list == nullptr) {
				_list = std::make_unique<ScrollableMenuList>();
				for (std::int32_t i = 0; i < _count; i++) {
					_list->Items.push_back(std::make_unique<TestItem>(40.0f));
				}
				_list->SelectedIndex = 0;
			}
		}

		TestItem& item(std::int32_t index)
		{
			return static_cast<TestItem&>(*_list->Items[std::size_t(index)]);
		}

	private:
		std::int32_t _count;
	};

	/** A list section that makes nothing of its own: what a link opens. */
	class EmptyListSection : public ScrollableMenuSection
	{
	};

	constexpr const char* SpeedTexts[] = {"Slow", "Medium", "Fast"};

	/** A section built of the usual entries: a link to a section, a toggle, a disabled toggle, a styled choice and a choice of three values. */
	class UsualEntriesSection : public ScrollableMenuSection
	{
	public:
		void OnShow(IMenuContainer* root) override
		{
			ScrollableMenuSection::OnShow(root);
			if (_list == nullptr) {
				_list = std::make_unique<ScrollableMenuList>();
				AddSectionLink<EmptyListSection>("Open");
				AddToggle("Toggle", preference, changed, [this] { followUps++; });
				AddToggle("Fixed", fixedPreference, changed, nullptr, {.Disabled = true});
				AddChoice("Styled", [] { return Haxel::Containers::StringView("Value"); }, nullptr, {.Height = 44.0f, .ArrowSpread = 16.0f});
				AddValueChoice("Speed", speed, SpeedTexts, changed);
				_list->SetSelectedIndex(0, false);
			}
		}

		Zelk2::UI::Menu::MenuChoiceItem& choice(std::int32_t index)
		{
			return static_cast<Zelk2::UI::Menu::MenuChoiceItem&>(*_list->Items[std::size_t(index)]);
		}

		std::string valueText(std::int32_t index)
		{
			const Haxel::Containers::StringView text = choice(index).GetValueText();
			return std::string(text.data(), text.size());
		}

		bool preference = false;
		bool fixedPreference = false;
		std::uint8_t speed = 0;
		bool changed = false;
		std::int32_t followUps = 0;
	};

	class ScrollableMenuSectionTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			container.ComputeUiViewSize(container.viewSize);
		}

		TestListSection* show(std::int32_t count)
		{
			auto section = std::make_unique<TestListSection>(count);
			TestListSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			return raw;
		}

		/** Lays the list out in its clip rectangle, as the clipped canvas does. */
		void draw(TestListSection* section)
		{
			container.elements.clear();
			section->OnDrawClipped(nullptr);
		}

		Vorn::Rectf clip() const
		{
			return Vorn::Rectf(0, 110, 640, 214);
		}

		/** A touch of one finger at (x, y) view pixels. */
		Vorn::TouchEvent touch(Vorn::TouchEventType type, float x, float y)
		{
			Vorn::TouchEvent event;
			event.type = type;
			event.actionIndex = 7;
			event.count = (type == Vorn::TouchEventType::Up ? 0 : 1);
			event.pointers[0] = {7, x / float(container.viewSize.X), y / float(container.viewSize.Y), 1.0f};
			if (type == Vorn::TouchEventType::Up) {
				// The lifted finger is still listed with where it went up.
				event.count = 1;
			}
			return event;
		}

		std::int32_t selected(TestListSection* section)
		{
			return section->GetList()->SelectedIndex;
		}

		TestContainer container;
	};
}

TEST_F(ScrollableMenuSectionTest, AHeldDirectionStepsAtOnceAfter26FramesAndThenEvery10)
{
	TestListSection* section = show(60);
	container.hold(KeySym::DOWN);
	std::vector<int> stepFrames;
	for (int frame = 0; frame < 57; frame++) {
		const std::int32_t before = selected(section);
		container.frame();
		if (selected(section) != before) {
			stepFrames.push_back(frame);
		}
	}
	EXPECT_EQ(stepFrames, (std::vector<int>{0, 26, 36, 46, 56}));
	EXPECT_EQ(container.sounds.size(), 5u);
	EXPECT_EQ(container.sounds[0], (PlayedSound{"MenuSelect", 0.5f}));

	// Releasing starts the delay over.
	container.hold(KeySym::DOWN, false);
	container.frame();
	container.hold(KeySym::UP);
	const std::int32_t before = selected(section);
	container.frame();
	EXPECT_EQ(selected(section), before - 1);
	for (int frame = 0; frame < 20; frame++) {
		container.frame();
	}
	EXPECT_EQ(selected(section), before - 1);
}

TEST_F(ScrollableMenuSectionTest, TheSelectionWrapsAndSkipsHiddenAndUnselectableEntries)
{
	TestListSection* section = show(4);
	section->item(1).Visible = false;
	section->item(2).Selectable = false;
	section->GetList()->SelectedIndex = 3;
	container.hold(KeySym::DOWN);
	container.frame();
	EXPECT_EQ(selected(section), 0);
	EXPECT_EQ(section->item(0).selections, 1);
	container.hold(KeySym::DOWN, false);
	container.frame();
	container.hold(KeySym::UP);
	container.frame();
	EXPECT_EQ(selected(section), 3);

	// With no other entry to go to nothing changes and nothing sounds.
	section->item(0).Selectable = false;
	container.sounds.clear();
	container.hold(KeySym::UP, false);
	container.frame();
	container.hold(KeySym::UP);
	container.frame();
	EXPECT_EQ(selected(section), 3);
	EXPECT_TRUE(container.sounds.empty());
}

TEST_F(ScrollableMenuSectionTest, AFittingListIsCentredAndALongOneShadedWhereItContinues)
{
	TestListSection* small = show(3);
	draw(small);
	// Padding 8 × (0.25 + 0.75 × 0.6875) = 6.125; 81.75 pixels to spare, half of them above.
	EXPECT_FALSE(small->GetList()->IsScrollable);
	EXPECT_FLOAT_EQ(small->item(0).Rect.Y, 110.0f + 6.125f + 40.875f);
	EXPECT_FLOAT_EQ(small->item(1).Rect.Y, 110.0f + 6.125f + 40.875f + 40.0f);
	EXPECT_TRUE(container.elements.empty());

	container.LeaveSection();
	TestListSection* large = show(20);
	draw(large);
	ScrollableMenuList& list = *large->GetList();
	EXPECT_TRUE(list.IsScrollable);
	EXPECT_EQ(list.Scroll, 0.0f);
	ASSERT_EQ(container.elements.size(), 1u) << "a shade at the bottom edge only";
	EXPECT_EQ(container.elements[0].y, 324.0f);
	EXPECT_EQ(container.elements[0].z, 900);
	// Entries far outside are laid out but not drawn.
	EXPECT_GT(large->item(3).draws, 0);
	EXPECT_EQ(large->item(19).draws, 0);
	EXPECT_FLOAT_EQ(large->item(19).Rect.Y, 110.0f + 6.125f + 19 * 40.0f);

	list.Scroll = -10000.0f;
	draw(large);
	EXPECT_FLOAT_EQ(list.Scroll, 214.0f - list.ContentHeight);
	ASSERT_EQ(container.elements.size(), 1u) << "a shade at the top edge only";
	EXPECT_EQ(container.elements[0].y, 110.0f);
}

TEST_F(ScrollableMenuSectionTest, AScrollRequestCentresTheSelectionWithinTheLimits)
{
	TestListSection* section = show(20);
	ScrollableMenuList& list = *section->GetList();
	draw(section);
	list.SetSelectedIndex(10, true);
	EXPECT_TRUE(list.ScrollToSelection);
	draw(section);
	EXPECT_FALSE(list.ScrollToSelection);
	EXPECT_FLOAT_EQ(section->item(10).Rect.Y + 20.0f, 110.0f + 107.0f);

	// Near the end the limit wins; an entry that cannot be selected is not taken.
	list.SetSelectedIndex(19, true);
	draw(section);
	EXPECT_FLOAT_EQ(list.Scroll, 214.0f - list.ContentHeight);
	section->item(5).Selectable = false;
	list.SetSelectedIndex(5, false);
	list.SetSelectedIndex(25, false);
	EXPECT_EQ(list.SelectedIndex, 19);

	// Without centring the list scrolls just far enough: half an entry's height from the edge.
	list.SetSelectedIndex(2, false);
	draw(section);
	EXPECT_FLOAT_EQ(section->item(2).Rect.Y - 20.0f, 110.0f);
}

TEST_F(ScrollableMenuSectionTest, ATapSelectsOrActivatesAndASlowOrLongTouchDoesNot)
{
	TestListSection* section = show(3);
	draw(section);
	const float x = 300.0f;
	const float y = section->item(1).Rect.Y + 20.0f;
	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, x, y), container.viewSize);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Move, x + 5.0f, y + 5.0f), container.viewSize);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Up, x + 5.0f, y + 5.0f), container.viewSize);
	EXPECT_EQ(selected(section), 1);
	EXPECT_EQ(container.sounds, (std::vector<PlayedSound>{{"MenuSelect", 0.5f}}));
	EXPECT_EQ(section->item(1).activations, 0);

	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, x, y), container.viewSize);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Up, x, y), container.viewSize);
	EXPECT_EQ(section->item(1).activations, 1);
	EXPECT_EQ(container.sounds.back(), (PlayedSound{"MenuSelect", 0.6f}));

	// Held for more than 60 frames, or moved more than 10 pixels: no tap.
	const float y2 = section->item(2).Rect.Y + 20.0f;
	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, x, y2), container.viewSize);
	for (int frame = 0; frame < 61; frame++) {
		section->GetList()->OnUpdate(1.0f);
	}
	section->OnTouchEvent(touch(Vorn::TouchEventType::Up, x, y2), container.viewSize);
	EXPECT_EQ(selected(section), 1);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, x, y2), container.viewSize);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Move, x + 11.0f, y2), container.viewSize);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Up, x + 11.0f, y2), container.viewSize);
	EXPECT_EQ(selected(section), 1);
}

TEST_F(ScrollableMenuSectionTest, AFlickSlowsBy28PerFrameAndBouncesAtAFifthOfItsSpeed)
{
	TestListSection* section = show(20);
	ScrollableMenuList& list = *section->GetList();
	draw(section);
	// Positions travel as fractions of the view: a few thousandths of a pixel get lost on the way.
	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, 300, 200), container.viewSize);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Move, 300, 190), container.viewSize);
	EXPECT_EQ(list.Direction, -1);
	EXPECT_NEAR(list.Momentum, 500.0f, 0.01f);
	EXPECT_NEAR(list.Scroll, -10.0f, 0.01f);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Move, 300, 180), container.viewSize);
	EXPECT_NEAR(list.Momentum, 500.0f + 400.0f, 0.01f);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Up, 300, 180), container.viewSize);

	list.OnUpdate(1.0f);
	EXPECT_NEAR(list.Scroll, -20.0f - 900.0f * 0.004f, 0.01f);
	EXPECT_NEAR(list.Momentum, 900.0f - 28.0f, 0.01f);

	// Close to the end the next step would pass it: the list stops there and turns back.
	list.Scroll = list.VisibleHeight - list.ContentHeight + 1.0f;
	list.OnUpdate(1.0f);
	EXPECT_NEAR(list.Scroll, list.VisibleHeight - list.ContentHeight, 0.01f);
	EXPECT_EQ(list.Direction, 1);
	EXPECT_NEAR(list.Momentum, (900.0f - 28.0f) * 0.2f - 28.0f, 0.01f);
	for (int frame = 0; frame < 10; frame++) {
		list.OnUpdate(1.0f);
	}
	EXPECT_EQ(list.Momentum, 0.0f);
}

TEST_F(ScrollableMenuSectionTest, TheMenuActionAndATouchAtTheTopGoBack)
{
	show(3);
	TestListSection* section = show(3);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, 300, 79), container.viewSize);
	EXPECT_EQ(container.GetSectionCount(), 1u);
	EXPECT_EQ(container.sounds, (std::vector<PlayedSound>{{"MenuSelect", 0.5f}}));

	show(3);
	container.hold(KeySym::ESCAPE);
	container.frame();
	EXPECT_EQ(container.GetSectionCount(), 1u);
}

TEST_F(ScrollableMenuSectionTest, AnEditingEntryTakesTheKeysAwayFromTheMenu)
{
	TestListSection* section = show(3);
	EXPECT_EQ(section->GetNavigationFlags(), NavigationFlags::AllowAll);
	section->item(0).editing = true;
	EXPECT_EQ(section->GetNavigationFlags(), NavigationFlags::AllowGamepads);
	// W is player 2's Up: while editing it types, so the selection stays.
	container.frame();
	container.hold(KeySym::W);
	container.frame();
	container.frame();
	EXPECT_EQ(selected(section), 0);

	// Fire on an entry that does not edit activates it, with its sound.
	section->item(0).editing = false;
	container.hold(KeySym::W, false);
	container.frame();
	container.hold(KeySym::RETURN);
	container.frame();
	EXPECT_EQ(section->item(0).activations, 1);
	EXPECT_EQ(container.sounds.back(), (PlayedSound{"MenuSelect", 0.6f}));
}

TEST_F(ScrollableMenuSectionTest, TheUsualEntriesOpenASectionToggleAPreferenceStepThroughValuesAndKeepTheirStyle)
{
	auto owned = std::make_unique<UsualEntriesSection>();
	UsualEntriesSection* section = owned.get();
	container.SwitchToSection(std::move(owned));

	// Any step inverts the toggle, marks the change and runs what follows it; its value reads the preference.
	section->GetList()->SetSelectedIndex(1, false);
	container.tap(KeySym::RIGHT);
	EXPECT_TRUE(section->preference);
	EXPECT_TRUE(section->changed);
	EXPECT_EQ(section->followUps, 1);
	EXPECT_EQ(section->valueText(1), "Enabled");
	container.tap(KeySym::LEFT);
	EXPECT_FALSE(section->preference);
	EXPECT_EQ(section->followUps, 2);
	EXPECT_EQ(section->valueText(1), "Disabled");

	// A disabled toggle takes the step without effect.
	section->changed = false;
	section->GetList()->SetSelectedIndex(2, false);
	container.tap(KeySym::RIGHT);
	EXPECT_FALSE(section->fixedPreference);
	EXPECT_FALSE(section->changed);

	// A choice of values wraps both ways; a value out of range shows the first text and steps from itself.
	section->changed = false;
	section->GetList()->SetSelectedIndex(4, false);
	container.tap(KeySym::LEFT);
	EXPECT_EQ(section->speed, 2);
	EXPECT_EQ(section->valueText(4), "Fast");
	EXPECT_TRUE(section->changed);
	container.tap(KeySym::RIGHT);
	EXPECT_EQ(section->speed, 0);
	section->speed = 7;
	EXPECT_EQ(section->valueText(4), "Slow");
	container.tap(KeySym::RIGHT);
	EXPECT_EQ(section->speed, 2);

	EXPECT_FLOAT_EQ(section->choice(3).BaseHeight, 44.0f);
	EXPECT_FLOAT_EQ(section->choice(3).ArrowSpread, 16.0f);
	EXPECT_FLOAT_EQ(section->choice(1).BaseHeight, 52.0f);
	EXPECT_FLOAT_EQ(section->choice(1).ArrowSpread, 0.0f);

	// The link opens a new section over this one.
	section->GetList()->SetSelectedIndex(0, false);
	container.tap(KeySym::RETURN);
	EXPECT_EQ(container.GetSectionCount(), 2u);
	EXPECT_EQ(container.GetUnderlyingSection(), section);
}
