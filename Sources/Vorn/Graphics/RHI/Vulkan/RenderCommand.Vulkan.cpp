// The device's calls of one render command's draw in the Vulkan build. Pipelines and command
// buffers for the render core are not built yet: a command is committed like in every build but
// nothing is drawn.

#include "Vorn/Graphics/RenderCommand.h"

namespace Vorn
{
	void RenderCommand::Issue() {}
}
