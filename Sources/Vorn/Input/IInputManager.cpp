/*
 * Stores the one input handler and passes it on to the gamepad mapping.
 */
#include "Vorn/Input/IInputManager.h"

#include "Vorn/Input/JoyMapping.h"

namespace Vorn
{
	IInputEventHandler* IInputManager::_handler = nullptr;

	void IInputManager::SetHandler(IInputEventHandler* handler) noexcept
	{
		_handler = handler;
		JoyMapping::SetHandler(handler);
	}
}
