#pragma once

// The two programs that draw a textured quad of the game: the engine's sprite program, and the
// palette program for textures of palette indices. Shared by the canvas and the textured-background
// passes, which reuse their render commands frame after frame and switch between the two.

#include <cstdint>

namespace Vorn
{
	class RenderCommand;
}

namespace Zelk2::Rendering
{
	/**
		Makes `command` draw with the palette program ("PaletteRemap") when `paletted`, else with the
		engine's "Sprite" program. When the program changes, its uniform memory is reserved, the
		geometry becomes a strip of 4 vertices, "uTexture" reads unit 0 and "uTexturePalette" unit 1.
		False when the program is missing (no render resources); the command must not be drawn then.
	*/
	bool UseTexturedSpriteProgram(Vorn::RenderCommand& command, bool paletted);
}
