// The message section: it opens with or without its wipe and is dismissed by Menu, Fire or a touch
// at the top of the view, also while the wipe still opens.

#include "MenuTestSupport.h"

#include <Zelk2/UI/Menu/SimpleMessageSection.h>

#include <gtest/gtest.h>

using namespace MenuTesting;
using Vorn::KeySym;
using Zelk2::UI::Menu::SimpleMessageSection;

namespace
{
	// Opens message sections in a test container and checks their text, their wipe progress and
	// how they are dismissed. Show() pushes a section on top of the current one, input reaches the
	// topmost, and a dismissal uncovers the one below. message() returns null once no message is
	// on top, which is how the tests see that the last one has gone.
	class SimpleMessageSectionTest : public ::testing::Test
	{
	protected:
		SimpleMessageSection* message()
		{
			return (container.GetCurrentSection() != nullptr ? container.GetCurrentSection()->As<SimpleMessageSection>() : nullptr);
		}

		Vorn::TouchEvent downAt(float y)
		{
			Vorn::TouchEvent event;
			event.type = Vorn::TouchEventType::Down;
			event.count = 1;
			event.actionIndex = 3;
			event.pointers[0] = {3, 0.5f, y / float(container.viewSize.Y), 1.0f};
			return event;
		}

		TestContainer container;
	};
}

TEST_F(SimpleMessageSectionTest, ShowPushesACopyOfTheTextOpeningWithOrWithoutTheWipe)
{
	std::string text = "Cannot load level!";
	SimpleMessageSection::Show(&container, Haxel::Containers::StringView(text.data(), text.size()), true);
	// The caller's buffer changes after Show(), so a section that kept only the view would now
	// read "Xannot load level!".
	text[0] = 'X';
	ASSERT_NE(message(), nullptr);
	EXPECT_EQ(message()->GetText(), Haxel::Containers::StringView("Cannot load level!"));
	EXPECT_EQ(message()->GetProgress(), 0.0f);
	EXPECT_NE(message()->RuntimeCast(Zelk2::UI::Menu::MenuSection::TypeId), nullptr);
	// 20 frames reach 0.5, so a frame adds 0.025 and the wipe is full after 40. The 30 frames that
	// follow go past that and show that progress stops at 1.
	for (int frame = 0; frame < 20; frame++) {
		container.frame();
	}
	EXPECT_FLOAT_EQ(message()->GetProgress(), 0.5f);
	for (int frame = 0; frame < 30; frame++) {
		container.frame();
	}
	EXPECT_EQ(message()->GetProgress(), 1.0f);

	SimpleMessageSection::Show(&container, "Without wipe", false);
	EXPECT_EQ(message()->GetProgress(), 1.0f);
}

TEST_F(SimpleMessageSectionTest, FireDismissesTheMessageEvenWhileTheWipeOpens)
{
	SimpleMessageSection::Show(&container, "first", false);
	SimpleMessageSection::Show(&container, "second", true);
	// One frame into the wipe, the second message is still far from open when Fire arrives.
	container.frame();
	container.hold(KeySym::SPACE);
	container.frame();
	ASSERT_NE(message(), nullptr);
	EXPECT_EQ(message()->GetText(), Haxel::Containers::StringView("first"));
	EXPECT_EQ(container.sounds, (std::vector<PlayedSound>{{"MenuSelect", 0.5f}}));
	container.hold(KeySym::SPACE, false);
	container.frame();
	container.hold(KeySym::ESCAPE);
	container.frame();
	EXPECT_EQ(container.GetCurrentSection(), nullptr);
}

TEST_F(SimpleMessageSectionTest, OnlyATouchInTheTopBandDismissesTheMessage)
{
	SimpleMessageSection::Show(&container, "message", false);
	// 180 pixels from the top is below the band and 79 is inside it.
	container.GetCurrentSection()->OnTouchEvent(downAt(180.0f), container.viewSize);
	EXPECT_NE(message(), nullptr);
	container.GetCurrentSection()->OnTouchEvent(downAt(79.0f), container.viewSize);
	EXPECT_EQ(message(), nullptr);
	EXPECT_EQ(container.sounds.size(), 1u);
}
