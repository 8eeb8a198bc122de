#include <Vorn/Input/IInputEventHandler.h>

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

	/** Overrides a hook and still runs the default from its override. */
	class ForwardingHandler final : public IInputEventHandler
	{
	public:
		bool OnQuitRequest() override
		{
			asked++;
			return IInputEventHandler::OnQuitRequest();
		}

		int asked = 0;
	};

	using Hook = void (IInputEventHandler::*)(const KeyboardEvent&);

	TEST(IInputEventHandlerTest, RecordedHandlersTellOverriddenHooksApart)
	{
		IInputEventHandler plain;
		KeyOnlyHandler keys;
		DerivedKeyHandler derived;
		ForwardingHandler forwarding;
		IInputEventHandler::RecordOverrides(plain);
		IInputEventHandler::RecordOverrides(keys);
		IInputEventHandler::RecordOverrides(derived);
		IInputEventHandler::RecordOverrides(forwarding);

		struct Case
		{
			const char* name;
			const IInputEventHandler* handler;
			bool keyPressed, keyReleased, touch, mappedAxis, quitRequest;
		};
		const Case cases[] = {
			{"overrides nothing", &plain, true, true, true, true, true},
			{"overrides two hooks", &keys, false, true, true, true, false},
			// Overrides are found through every level of derivation.
			{"derived from a handler", &derived, false, true, true, false, false},
			// An override that runs the default is an override all the same: it must be called.
			{"forwards to the default", &forwarding, true, true, true, true, false},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			EXPECT_EQ(IInputEventHandler::IsDefault(c.handler, &IInputEventHandler::OnKeyPressed), c.keyPressed);
			EXPECT_EQ(IInputEventHandler::IsDefault(c.handler, &IInputEventHandler::OnKeyReleased), c.keyReleased);
			EXPECT_EQ(IInputEventHandler::IsDefault(c.handler, &IInputEventHandler::OnTouchEvent), c.touch);
			EXPECT_EQ(IInputEventHandler::IsDefault(c.handler, &IInputEventHandler::OnJoyMappedAxisMoved), c.mappedAxis);
			EXPECT_EQ(IInputEventHandler::IsDefault(c.handler, &IInputEventHandler::OnQuitRequest), c.quitRequest);
			// Callers choose the hook at run time, as the gamepad mapping does for presses and releases.
			for (const bool pressed : {true, false}) {
				const Hook hook = (pressed ? &IInputEventHandler::OnKeyPressed : &IInputEventHandler::OnKeyReleased);
				EXPECT_EQ(IInputEventHandler::IsDefault(c.handler, hook), pressed ? c.keyPressed : c.keyReleased);
			}
		}

		// Only the answer to IsDefault() changes: a call through the interface reaches the override.
		KeyboardEvent event;
		event.sym = KeySym::SPACE;
		IInputEventHandler* handler = &derived;
		handler->OnKeyPressed(event);
		EXPECT_EQ(derived.lastSym, KeySym::SPACE);
		EXPECT_TRUE(static_cast<IInputEventHandler&>(forwarding).OnQuitRequest());
		EXPECT_EQ(forwarding.asked, 1);
	}

	TEST(IInputEventHandlerTest, UnrecordedHandlersHaveEveryHookCalled)
	{
		// Nobody said which hooks these override: callers must call them all.
		IInputEventHandler plain;
		KeyOnlyHandler keys;
		for (const IInputEventHandler* handler : {static_cast<const IInputEventHandler*>(&plain), static_cast<const IInputEventHandler*>(&keys)}) {
			EXPECT_FALSE(IInputEventHandler::IsDefault(handler, &IInputEventHandler::OnKeyReleased));
			EXPECT_FALSE(IInputEventHandler::IsDefault(handler, &IInputEventHandler::OnQuitRequest));
		}
		EXPECT_FALSE(IInputEventHandler::IsDefault(nullptr, &IInputEventHandler::OnKeyReleased)) << "no handler has no defaults to skip";
	}
}
