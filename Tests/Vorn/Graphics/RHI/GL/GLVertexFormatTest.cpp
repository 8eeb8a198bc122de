/*
 * Checks the host-side record of vertex attributes and their buffers. Strides are tested against
 * an edited device limit, and buffers by the object numbers the format reports. Init and Reset
 * both discard earlier state, so buffers have to be set after them.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLBufferObject.h>
#include <Vorn/Graphics/RHI/GL/GLVertexFormat.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

using namespace Vorn;
using Haxel::TraceLevel;
using RHI::GL::GLVertexFormat;

namespace
{
	class GLVertexFormatTest : public GLTesting::GLContextTest
	{
	};

	TEST_F(GLVertexFormatTest, AStrideAboveTheDeviceLimitIsCut)
	{
		changeDevice([](GLTesting::EditedDevice& device) { device.with(RHI::RhiCapabilitiesBase::IntValues::MaxVertexAttribStride, 2048); });
		GLVertexFormat format;
		GLVertexFormat::Attribute& attribute = format[2];
		EXPECT_EQ(attribute.GetIndex(), 2u);
		EXPECT_FALSE(attribute.IsEnabled());
		// Init enables the attribute and leaves the stride at zero until buffer parameters are
		// set.
		attribute.Init(2, 4, GL_FLOAT);
		EXPECT_TRUE(attribute.IsEnabled());
		EXPECT_EQ(attribute.GetStride(), 0);

		Testing::LogCapture log;
		// With a buffer bound, GL reads this pointer as a byte offset, here 8 bytes into a 20-byte
		// vertex.
		attribute.SetVboParameters(20, reinterpret_cast<const void*>(8));
		EXPECT_EQ(attribute.GetStride(), 20);
		EXPECT_EQ(attribute.GetPointer(), reinterpret_cast<const void*>(8));
		// A stride of 4096 is cut to the limit of 2048 with a warning, not refused.
		attribute.SetVboParameters(4096, nullptr);
		EXPECT_EQ(attribute.GetStride(), 2048);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Vertex attribute stride (4096) is bigger than the maximum value supported (2048)"));

		// A device that knows no limit takes any stride.
		changeDevice([](GLTesting::EditedDevice& device) { device.with(RHI::RhiCapabilitiesBase::IntValues::MaxVertexAttribStride, 0); });
		log.clear();
		attribute.SetVboParameters(4096, nullptr);
		EXPECT_EQ(attribute.GetStride(), 4096);
		EXPECT_EQ(log.count(TraceLevel::Warning), 0u);
	}

	TEST_F(GLVertexFormatTest, BuffersAreKeptWithTheirObjectNumbers)
	{
		RHI::GL::GLBufferObject vbo(GL_ARRAY_BUFFER);
		RHI::GL::GLBufferObject ibo(GL_ELEMENT_ARRAY_BUFFER);
		GLVertexFormat format;
		format[0].SetVbo(&vbo);
		format.SetIbo(&ibo);
		EXPECT_EQ(format[0].GetVboObjectId(), vbo.GetObjectId());
		EXPECT_EQ(format.GetIboObjectId(), ibo.GetObjectId());
		// Initialising again drops the vertex buffer that was set above.
		format[0].Init(0, 2, GL_FLOAT);
		EXPECT_EQ(format[0].GetVbo(), nullptr);
		format.Reset();
		EXPECT_EQ(format.GetIbo(), nullptr);
		EXPECT_FALSE(format[0].IsEnabled());
	}
}
