#include <Vorn/Input/IInputEventHandler.h>
#include <Vorn/Input/IInputManager.h>

#include <gtest/gtest.h>

using namespace Vorn;

namespace
{
	class KeyOnlyHandler : public IInputEventHandler
	{
	public:
		void OnKeyPressed(const KeyboardEvent& event) override { lastSym = event.sym; }
		bool OnQuitRequest() override { return false; }

		KeySym lastSym = KeySym::UNKNOWN;
	};

	class DerivedKeyHandler : public KeyOnlyHandler
	{
	public:
		void OnJoyMappedAxisMoved(const JoyMappedAxisEvent&) override {}
	};
}

TEST(IInputEventHandlerTest, FreshRecordsHoldTheirInitialValues)
{
	const KeyboardEvent keyboard;
	EXPECT_EQ(std::int32_t(keyboard.sym), 228);
	EXPECT_EQ(keyboard.scancode, 0);
	EXPECT_EQ(keyboard.mod, 0);

	const TouchEvent touch;
	EXPECT_EQ(touch.count, 0);
	EXPECT_EQ(touch.actionIndex, -1);
	EXPECT_EQ(std::size(touch.pointers), std::size_t(TouchEvent::MaxPointers));

	const TextInputEvent text;
	EXPECT_EQ(text.length, 0);
	EXPECT_EQ(text.text[0], '\0');

	EXPECT_EQ(sizeof(KeySym), 4u);
	EXPECT_EQ(sizeof(MouseButton), 2u);
	EXPECT_EQ(sizeof(JoyMapping::ButtonName), 2u);
	EXPECT_EQ(sizeof(JoyMapping::AxisName), 2u);
	EXPECT_EQ(KeyMod::Mask & 0x8000, 0);
	EXPECT_EQ(KeyMod::Mask & 0x003C, 0);
}

TEST(IInputEventHandlerTest, DefaultsDoNothingAndAllowQuitting)
{
	IInputEventHandler handler;
	const KeyboardEvent keyboard;
	const JoyMappedButtonEvent mappedButton;
	const JoyConnectionEvent connection;
	handler.OnKeyPressed(keyboard);
	handler.OnKeyReleased(keyboard);
	handler.OnReservedEvent();
	handler.OnJoyMappedButtonPressed(mappedButton);
	handler.OnJoyConnected(connection);
	handler.OnJoyDisconnected(connection);
	EXPECT_TRUE(handler.OnQuitRequest());

	// The run loop asks through the interface, which reaches an override.
	KeyOnlyHandler keys;
	IInputEventHandler& asked = keys;
	EXPECT_FALSE(asked.OnQuitRequest());
}

TEST(IInputEventHandlerTest, IsDefaultTellsOverriddenHooksApart)
{
	IInputEventHandler plain;
	KeyOnlyHandler keys;
	DerivedKeyHandler derived;

	EXPECT_TRUE(IInputEventHandler::IsDefault(&plain, &IInputEventHandler::OnKeyPressed));
	EXPECT_TRUE(IInputEventHandler::IsDefault(&plain, &IInputEventHandler::OnQuitRequest));

	EXPECT_FALSE(IInputEventHandler::IsDefault(&keys, &IInputEventHandler::OnKeyPressed));
	EXPECT_FALSE(IInputEventHandler::IsDefault(&keys, &IInputEventHandler::OnQuitRequest));
	EXPECT_TRUE(IInputEventHandler::IsDefault(&keys, &IInputEventHandler::OnKeyReleased));
	EXPECT_TRUE(IInputEventHandler::IsDefault(&keys, &IInputEventHandler::OnJoyMappedAxisMoved));

	// Overrides are found through every level of derivation.
	EXPECT_FALSE(IInputEventHandler::IsDefault(&derived, &IInputEventHandler::OnKeyPressed));
	EXPECT_FALSE(IInputEventHandler::IsDefault(&derived, &IInputEventHandler::OnJoyMappedAxisMoved));
	EXPECT_TRUE(IInputEventHandler::IsDefault(&derived, &IInputEventHandler::OnTouchEvent));

	// A call through the base still reaches the override.
	KeyboardEvent event;
	event.sym = KeySym::SPACE;
	IInputEventHandler* handler = &derived;
	handler->OnKeyPressed(event);
	EXPECT_EQ(derived.lastSym, KeySym::SPACE);
}

TEST(IInputEventHandlerTest, HandlerIsSharedByEveryInputManager)
{
	EXPECT_EQ(IInputManager::GetHandler(), nullptr);
	KeyOnlyHandler handler;
	IInputManager::SetHandler(&handler);
	EXPECT_EQ(IInputManager::GetHandler(), &handler);
	IInputManager::SetHandler(nullptr);
	EXPECT_EQ(IInputManager::GetHandler(), nullptr);
}
