// The fuzz build links the gamepad mapping without SDL: the built-in table, which SDL's
// game-controller database provides, is empty there. Only mapping text from outside is fuzzed.

#include <Vorn/Input/JoyMappingTable.h>

namespace Vorn::Implementation
{
	Haxel::Containers::Array<Haxel::Containers::String> GetBuiltInJoyMappings()
	{
		return {};
	}
}
