#pragma once

// The OpenGL build's side of the seam (Vorn/Graphics/RHI/RenderBackend.h): the classes of this
// folder behind the seam's type names, and the engine classes whose OpenGL versions live here.
// Included only through the seam header. The classes the render core holds by value or destroys
// are complete here.

#include "Vorn/Graphics/RHI/GL/BinaryShaderCache.h"
#include "Vorn/Graphics/RHI/GL/GLBufferObject.h"
#include "Vorn/Graphics/RHI/GL/GLFramebuffer.h"
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"
#include "Vorn/Graphics/RHI/GL/GLShaderUniformBlocks.h"
#include "Vorn/Graphics/RHI/GL/GLShaderUniforms.h"
#include "Vorn/Graphics/RHI/GL/GLTexture.h"
#include "Vorn/Graphics/RHI/GL/GLUniformBlockCache.h"
#include "Vorn/Graphics/RHI/GL/GLUniformCache.h"
#include "Vorn/Graphics/RHI/GL/RenderVaoPool.h"

namespace Vorn::RHI::GL
{
	class GLShaderProgram;
	class GLShaderUniforms;
	class GLShaderUniformBlocks;
	class GLUniformCache;
	class GLUniformBlockCache;
	class GLBufferObject;
	class GLTexture;
	class GLFramebuffer;
}

namespace Vorn::RHI
{
	/** What the seam's type names stand for in the OpenGL build. */
	struct BackendTypes
	{
		using ShaderProgram = GL::GLShaderProgram;
		using ShaderUniforms = GL::GLShaderUniforms;
		using ShaderUniformBlocks = GL::GLShaderUniformBlocks;
		using UniformCache = GL::GLUniformCache;
		using UniformBlockCache = GL::GLUniformBlockCache;
		using BufferObject = GL::GLBufferObject;
		using BufferRange = GL::GLBufferRange;
		using Texture = GL::GLTexture;
		using RenderTarget = GL::GLFramebuffer;
	};
}
