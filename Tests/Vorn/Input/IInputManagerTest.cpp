/*
 * Checks that the input handler belongs to the interface rather than an object: it starts null and
 * is cleared before the local dies.
 */
#include <Vorn/Input/IInputEventHandler.h>
#include <Vorn/Input/IInputManager.h>

#include <gtest/gtest.h>

using namespace Vorn;

namespace
{
	TEST(IInputManagerTest, HandlerIsSharedByEveryInputManager)
	{
		EXPECT_EQ(IInputManager::GetHandler(), nullptr);
		IInputEventHandler handler;
		IInputManager::SetHandler(&handler);
		EXPECT_EQ(IInputManager::GetHandler(), &handler);
		IInputManager::SetHandler(nullptr);
		EXPECT_EQ(IInputManager::GetHandler(), nullptr);
	}
}
