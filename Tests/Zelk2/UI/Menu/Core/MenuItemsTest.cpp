// The list entries: their heights as the view grows, how choices and sliders step by keys, by held
// keys and by taps, how a text field edits, and what a disabled choice does with input.

#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include <Zelk2/UI/Menu/Core/MenuItems.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using MenuTesting::PlayedSound;
using MenuTesting::TestContainer;
using namespace Zelk2::UI::Menu;

namespace
{
	// Sets only the flags of a fresh press. The held flags keep their defaults, so nothing repeats
	// from such an input.
	MenuListInput pressed(bool left, bool right, bool select)
	{
		MenuListInput input;
		input.Left = left;
		input.Right = right;
		input.Select = select;
		return input;
	}

	/** A list of `items` laid out for a view `viewHeight` pixels high, through its drawing. */
	class LaidOutList
	{
	public:
		explicit LaidOutList(std::int32_t viewHeight = 360)
		{
			container.viewSize = Vorn::Vector2i(640, viewHeight);
		}

		template<class T>
		T* add(std::unique_ptr<T> item)
		{
			// The list owns the item after the move, so the returned pointer lives as long as the
			// list keeps it.
			T* raw = item.get();
			list.Items.push_back(std::move(item));
			// A negative index means that nothing is selected. The first entry added therefore
			// becomes the selected one, which the tap test relies on.
			if (list.SelectedIndex < 0) {
				list.SelectedIndex = 0;
			}
			return raw;
		}

		// Drawing is what gives the entries their rectangles, so this has to run before a test
		// reads a Rect or taps. The update passes no time, which keeps animations where they are.
		void layOut()
		{
			std::int32_t charOffset = 0;
			list.OnUpdate(0.0f);
			list.OnDraw(&container, nullptr, Vorn::Rectf(0.0f, 0.0f, 640.0f, 300.0f), charOffset);
		}

		/** A tap (down, then up at the same place) at (x, y) in view pixels. */
		void tap(float x, float y)
		{
			Vorn::TouchEvent event;
			event.count = 1;
			event.actionIndex = 0;
			event.pointers[0].id = 0;
			// Touch positions are fractions of the view, so pixels are divided by its size: x =
			// 100 in a view 640 wide becomes 0.15625.
			event.pointers[0].x = x / float(container.viewSize.X);
			event.pointers[0].y = y / float(container.viewSize.Y);
			event.type = Vorn::TouchEventType::Down;
			list.OnTouchEvent(event, container.viewSize, &container);
			event.type = Vorn::TouchEventType::Up;
			// Once the finger is up no pointer is left, so the count drops to 0, while the
			// pointer's id and place stay readable for the list.
			event.count = 0;
			list.OnTouchEvent(event, container.viewSize, &container);
		}

		TestContainer container;
		ScrollableMenuList list;
	};

	// The callback holds a reference to `changes`, so the vector has to outlive the entry. Each
	// step adds its direction: -1 back, +1 forward.
	std::unique_ptr<MenuChoiceItem> choice(std::vector<std::int32_t>& changes, float baseHeight = 60.0f)
	{
		return std::make_unique<MenuChoiceItem>(
			"Choice", [] { return Haxel::Containers::StringView("value"); }, [&changes](std::int32_t direction) { changes.push_back(direction); },
			baseHeight);
	}
}

TEST(MenuItemsTest, EntriesGrowWithTheView)
{
	std::vector<std::int32_t> changes;
	auto item = choice(changes, 60.0f);
	item->SizeFactor = 0.0f;
	EXPECT_EQ(item->GetHeight(), 56.0f) << "a choice is 4 pixels lower at the smallest size";
	item->SizeFactor = 1.0f;
	EXPECT_EQ(item->GetHeight(), 60.0f);

	struct Case
	{
		std::int32_t viewHeight;
		float sliderHeight;
	};
	// The height runs from 50 at a view height of 272 to 64 at 400 and is held outside that range.
	// 336 lies halfway, (336 - 272) / 128 = 0.5, which gives 50 + 0.5 × 14 = 57.
	for (const Case& c : {Case{240, 50.0f}, Case{272, 50.0f}, Case{336, 57.0f}, Case{400, 64.0f}, Case{720, 64.0f}}) {
		SCOPED_TRACE(c.viewHeight);
		LaidOutList laidOut(c.viewHeight);
		MenuSliderItem* slider = laidOut.add(std::make_unique<MenuSliderItem>("Volume", [] { return 0.5f; }, [](float) {}));
		laidOut.layOut();
		EXPECT_EQ(slider->GetHeight(), c.sliderHeight);
		EXPECT_EQ(slider->Rect.H, c.sliderHeight);
	}
}

TEST(MenuItemsTest, AHeldDirectionStepsASliderAtOnceAfter53FramesThenEvery5)
{
	TestContainer container;
	std::vector<std::int32_t> stepFrames;
	float value = 0.5f;
	MenuSliderItem slider("Volume", [&value] { return value; }, [&](float step) {
		value += step;
		// The callback does not know the frame, so it leaves a placeholder. The loop sees that the
		// vector grew and writes the frame number over it.
		stepFrames.push_back(-1);
	});
	slider.Selected = true;
	for (std::int32_t frame = 0; frame < 70; frame++) {
		slider.OnUpdate(1.0f);
		MenuListInput input;
		input.RightHeld = true;
		// The press is reported in the first frame only, the hold in all of them. The step at
		// frame 0 comes from the press and the later ones from the hold.
		input.Right = (frame == 0);
		const std::size_t before = stepFrames.size();
		EXPECT_TRUE(slider.OnHandleInput(input, &container)) << "a held direction is used every frame";
		if (stepFrames.size() != before) {
			stepFrames.back() = frame;
		}
	}
	// After frame 53 the steps are 5 frames apart; the next would fall on frame 73, after the
	// loop's end at 70. That makes five steps, each with its sound.
	EXPECT_EQ(stepFrames, (std::vector<std::int32_t>{0, 53, 58, 63, 68}));
	EXPECT_NEAR(value, 0.5f + 5 * MenuSliderItem::Step, 1e-5f);
	EXPECT_EQ(container.sounds.size(), 5u);

	// Letting go resets the acceleration: the next hold waits 53 frames again.
	EXPECT_FALSE(slider.OnHandleInput(MenuListInput(), &container));
	EXPECT_EQ(slider.RepeatSteps, 0);
	stepFrames.clear();
	for (std::int32_t frame = 0; frame < 60; frame++) {
		slider.OnUpdate(1.0f);
		MenuListInput input;
		input.LeftHeld = true;
		input.Left = (frame == 0);
		const std::size_t before = stepFrames.size();
		slider.OnHandleInput(input, &container);
		if (stepFrames.size() != before) {
			stepFrames.back() = frame;
		}
	}
	EXPECT_EQ(stepFrames, (std::vector<std::int32_t>{0, 53, 58}));
}

TEST(MenuItemsTest, ASliderFillsItsBarsByRoundingHalvesUp)
{
	struct Case
	{
		float value;
		std::int32_t bars;
	};
	// There are 33 bars, and values outside 0 to 1 are clamped. 0.5 × 33 = 16.5 rounds up to 17;
	// 0.0151 × 33 = 0.498 stays at 0, while 0.0152 × 33 = 0.502 fills the first bar.
	for (const Case& c : {Case{0.0f, 0}, Case{0.5f, 17}, Case{1.0f, 33}, Case{-0.2f, 0}, Case{1.7f, 33}, Case{0.0151f, 0}, Case{0.0152f, 1}}) {
		EXPECT_EQ(MenuSliderItem::FilledBars(c.value), c.bars) << c.value;
	}
	// NaN needs its own case: comparisons with it are false, so a clamp may let it through, and
	// converting it to an integer is undefined.
	EXPECT_EQ(MenuSliderItem::FilledBars(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(MenuItemsTest, TappingASelectedChoiceStepsBySideAndAnUnselectedOneOnlySelects)
{
	LaidOutList laidOut;
	std::vector<std::int32_t> first, second;
	laidOut.add(choice(first));
	MenuChoiceItem* other = laidOut.add(choice(second));
	laidOut.layOut();

	const float firstY = laidOut.list.Items[0]->Rect.Y + 10.0f;
	// The first entry is already selected, so both taps step at once: x = 100 is on the left and
	// gives -1, x = 500 is on the right and gives +1.
	laidOut.tap(100.0f, firstY);
	laidOut.tap(500.0f, firstY);
	EXPECT_EQ(first, (std::vector<std::int32_t>{-1, +1}));

	laidOut.tap(500.0f, other->Rect.Y + 10.0f);
	EXPECT_TRUE(second.empty()) << "the tap selects";
	EXPECT_EQ(laidOut.list.SelectedIndex, 1);
	laidOut.list.OnUpdate(0.0f);
	laidOut.tap(500.0f, other->Rect.Y + 10.0f);
	EXPECT_EQ(second, (std::vector<std::int32_t>{+1}));
	// A step plays at 0.6 and a mere selection at 0.5, so the third sound belongs to the tap that
	// only selected.
	EXPECT_EQ(laidOut.container.sounds,
		(std::vector<PlayedSound>{{"MenuSelect", 0.6f}, {"MenuSelect", 0.6f}, {"MenuSelect", 0.5f}, {"MenuSelect", 0.6f}}));
}

TEST(MenuItemsTest, ChoicesStepByKeysAndADisabledOneTakesInputSilently)
{
	TestContainer container;
	std::vector<std::int32_t> changes;
	auto item = choice(changes);
	// The return value says whether the entry used the input. An input without a press gives false
	// and is left to the list.
	EXPECT_TRUE(item->OnHandleInput(pressed(true, false, false), &container));
	EXPECT_TRUE(item->OnHandleInput(pressed(false, true, false), &container));
	EXPECT_TRUE(item->OnHandleInput(pressed(false, false, true), &container)) << "Select steps forward like Right";
	EXPECT_FALSE(item->OnHandleInput(MenuListInput(), &container));
	EXPECT_EQ(changes, (std::vector<std::int32_t>{-1, +1, +1}));
	EXPECT_EQ(container.sounds.size(), 3u);

	item->Disabled = true;
	changes.clear();
	container.sounds.clear();
	for (const MenuListInput& input : {pressed(true, false, false), pressed(false, true, false), pressed(false, false, true)}) {
		EXPECT_TRUE(item->OnHandleInput(input, &container)) << "used, so that the list does not act on it";
	}
	EXPECT_TRUE(changes.empty());
	EXPECT_TRUE(container.sounds.empty());

	// No change callback is set here, so Select has nothing to step and falls through to
	// OnActivate, unless the entry is disabled.
	MenuCustomValueItem value("Value", 60.0f);
	value.Disabled = true;
	bool activated = false;
	value.OnActivate = [&activated](const MenuListInput&) { activated = true; };
	EXPECT_TRUE(value.OnHandleInput(pressed(false, false, true), &container));
	EXPECT_FALSE(activated);
	value.Disabled = false;
	EXPECT_TRUE(value.OnHandleInput(pressed(false, false, true), &container));
	EXPECT_TRUE(activated) << "without a change callback, Select activates";
}

TEST(MenuItemsTest, ATextFieldEditsCommitsAndCancels)
{
	TestContainer container;
	// The field edits its own copy in Input.Text. This string changes only through Commit, which
	// is how the checks below tell a commit from a cancel.
	Haxel::Containers::String stored = "Stored";
	std::vector<bool> editing;
	bool allowed = false;
	MenuTextInputItem field("Name", 60.0f);
	field.GetText = [&stored] { return stored; };
	field.CanEdit = [&allowed] { return allowed; };
	field.Commit = [&stored](Haxel::Containers::StringView text) { stored = text; };
	field.EditingChanged = [&editing](bool value) { editing.push_back(value); };

	field.Activate(&container);
	EXPECT_FALSE(field.IsEditing()) << "CanEdit refuses";

	allowed = true;
	field.Activate(&container);
	ASSERT_TRUE(field.IsEditing());
	EXPECT_EQ(Haxel::Containers::StringView(field.Input.Text), "Stored");
	Vorn::KeyboardEvent key;
	// Six presses, one for each letter of "Stored", leave the text empty.
	for (int i = 0; i < 6; i++) {
		key.sym = Vorn::KeySym::BACKSPACE;
		EXPECT_TRUE(field.OnKeyPressed(key, &container));
	}
	key.sym = Vorn::KeySym::RETURN;
	field.OnKeyPressed(key, &container);
	EXPECT_TRUE(field.IsEditing()) << "an empty text is not committed";
	// The menu's Select is swallowed during editing and does not end it.
	EXPECT_TRUE(field.OnHandleInput(pressed(false, false, true), &container));
	EXPECT_TRUE(field.IsEditing());
	EXPECT_TRUE(field.OnHandleInput(pressed(true, false, false), &container)) << "every input is used while editing";

	Vorn::TextInputEvent text;
	text.text[0] = 'N';
	text.length = 1;
	field.OnTextInput(text);
	key.sym = Vorn::KeySym::RETURN;
	field.OnKeyPressed(key, &container);
	EXPECT_FALSE(field.IsEditing());
	EXPECT_EQ(Haxel::Containers::StringView(stored), "N");

	field.Activate(&container);
	// The field reopened with "N", so this makes the edited text "NN", which Escape then throws
	// away.
	field.OnTextInput(text);
	key.sym = Vorn::KeySym::ESCAPE;
	field.OnKeyPressed(key, &container);
	EXPECT_FALSE(field.IsEditing());
	EXPECT_EQ(Haxel::Containers::StringView(stored), "N") << "Escape commits nothing";
	// One true and one false for each edit that began. The refused activation at the start
	// reported nothing.
	EXPECT_EQ(editing, (std::vector<bool>{true, false, true, false}));
	EXPECT_EQ(container.sounds, (std::vector<PlayedSound>{{"MenuSelect", 0.5f}, {"MenuSelect", 0.5f}}));

	// CanEdit still allows editing at this point, so it is Disabled alone that stops the
	// activation.
	field.Disabled = true;
	field.Activate(&container);
	EXPECT_FALSE(field.IsEditing());
}

TEST(MenuItemsTest, LinksAndCustomEntriesRunTheirActions)
{
	TestContainer container;
	int links = 0, customs = 0, selections = 0;
	MenuLinkItem link("Link", [&links] { links++; }, 40.0f);
	link.Activate(&container);
	EXPECT_EQ(links, 1);

	MenuCustomItem custom(32.0f);
	custom.OnActivate = [&customs] { customs++; };
	custom.OnSelectedCallback = [&selections] { selections++; };
	// Set away from 0, so that the restart by OnSelected can be seen.
	custom.Animation.Value = 0.7f;
	custom.OnSelected();
	custom.Activate(&container);
	EXPECT_EQ(customs, 1);
	EXPECT_EQ(selections, 1);
	EXPECT_EQ(custom.Animation.Value, 0.0f) << "selection restarts the animation";
	custom.Selected = true;
	// Far more time than the animation needs, so a value that ran past its target would show.
	for (int i = 0; i < 100; i++) {
		custom.OnUpdate(1.0f);
	}
	EXPECT_EQ(custom.Animation.Value, 1.0f) << "and it stops at its target";
}
