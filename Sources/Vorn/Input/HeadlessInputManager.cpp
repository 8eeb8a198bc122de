/*
 * Answers clipboard reads with empty text, as no window exists.
 */
#include "Vorn/Input/HeadlessInputManager.h"

namespace Vorn
{
	Haxel::Containers::String HeadlessInputManager::getClipboardText() const
	{
		return Haxel::Containers::String();
	}
}
