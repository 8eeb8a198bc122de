/*
 * Checks what `ReflectSpirv` finds in a catalogue program's modules and in small std140 blocks
 * compiled during the test, and that it refuses damaged words. Names, bindings, locations and
 * sizes are compared with figures written into the tests. For modules cut short the result does
 * not matter, only that nothing beyond the given word count is read. Those cuts are copied against
 * a protected page, so an overrun stops the test process instead of going unnoticed.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/SpirvReflection.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace Vorn::RHI::Vulkan;

namespace
{
	/**
		Words placed at the very end of a readable page with a page after it that cannot be read: a
		read past the last word faults, in the build without AddressSanitizer too.
	*/
	class GuardedWords
	{
	public:
		GuardedWords(const std::uint32_t* words, std::size_t count)
		{
			const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
			// The bytes rounded up to whole pages, plus one page so that even zero words have
			// readable memory. With 4096-byte pages, 5 words (20 bytes) give 8192 readable bytes
			// and a mapping of 12288, and the words start at 8172.
			const std::size_t readable = (count * 4 + page - 1) / page * page + page;
			_size = readable + page;
			void* base = mmap(nullptr, _size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
			EXPECT_NE(base, MAP_FAILED);
			_base = static_cast<std::uint8_t*>(base == MAP_FAILED ? nullptr : base);
			if (_base != nullptr) {
				EXPECT_EQ(mprotect(_base + readable, page, PROT_NONE), 0);
				// Counted back from the protected page, so the first byte after the last word is
				// already unreadable. The start stays aligned for 32-bit words, since a page
				// boundary less a multiple of 4 is a multiple of 4.
				_words = reinterpret_cast<std::uint32_t*>(_base + readable - count * 4);
				std::memcpy(_words, words, count * 4);
			}
		}

		~GuardedWords()
		{
			if (_base != nullptr) {
				munmap(_base, _size);
			}
		}

		// A copy would unmap the same pages a second time.
		GuardedWords(const GuardedWords&) = delete;
		GuardedWords& operator=(const GuardedWords&) = delete;

		// Null when the mapping failed, which callers check before reading.
		const std::uint32_t* data() const noexcept
		{
			return _words;
		}

	private:
		std::uint8_t* _base = nullptr;
		std::size_t _size = 0;
		std::uint32_t* _words = nullptr;
	};

	TEST(SpirvReflectionTest, BlocksSamplersAndInputsOfACataloguePrograms)
	{
		const ShaderCompiler::ProgramVariant& variant =
			ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultBatchedMeshSprites).variants[0];
		SpirvReflection vertex;
		ASSERT_TRUE(ReflectSpirv(variant.vertexSpirv, variant.vertexSpirvWords, vertex));
		ASSERT_EQ(vertex.bindings.size(), 2u);
		EXPECT_EQ(vertex.bindings[0].kind, SpirvBinding::Kind::UniformBuffer);
		EXPECT_EQ(vertex.bindings[0].binding, 0u);
		EXPECT_EQ(Testing::str(vertex.bindings[0].name), "LooseUniforms");
		EXPECT_EQ(vertex.bindings[0].size, 128u) << "two matrices";
		EXPECT_EQ(Testing::str(vertex.bindings[1].name), "InstancesBlock");
		// 585 * 112 = 65520 bytes; one more instance would pass 65536.
		EXPECT_EQ(vertex.bindings[1].size, 585u * 112u) << "the whole instance array, as the reference compiler reports it";
		ASSERT_EQ(vertex.inputs.size(), 3u);
		EXPECT_EQ(Testing::str(vertex.inputs[0].name), "aPosition");
		EXPECT_EQ(Testing::str(vertex.inputs[2].name), "aMeshIndex");
		EXPECT_EQ(vertex.inputs[2].location, 2u);

		SpirvReflection fragment;
		ASSERT_TRUE(ReflectSpirv(variant.fragmentSpirv, variant.fragmentSpirvWords, fragment));
		ASSERT_EQ(fragment.bindings.size(), 1u);
		EXPECT_EQ(fragment.bindings[0].kind, SpirvBinding::Kind::CombinedImageSampler);
		EXPECT_EQ(fragment.bindings[0].binding, 2u);
		EXPECT_EQ(Testing::str(fragment.bindings[0].name), "uTexture");
		ASSERT_EQ(fragment.inputs.size(), 2u);
		EXPECT_EQ(Testing::str(fragment.inputs[1].name), "vColor");
	}

	TEST(SpirvReflectionTest, BlockSizesFollowOffsetsStridesAndMatrices)
	{
		struct Case
		{
			const char* declarations;
			const char* members;
			std::uint32_t size;
		};
		// By std140: `b` starts at 16 and ends at 28, rounded up to 32; each `mat3` column takes
		// 16 bytes, 48 in all; `f` starts at 16 with a stride of 16, so 16 + 64 = 80; each `mat2`
		// takes 32, so 64 + 16 = 80; `q` fits behind `p` in 16 bytes, three times 48.
		const Case cases[] = {
			{"", "float a; vec3 b;", 32},
			{"", "mat3 m;", 48},
			{"", "vec2 v; float f[4];", 80},
			{"", "mat2 m[2]; vec4 tail;", 80},
			{"struct S { vec3 p; float q; };", "S s[3];", 48},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.members);
			// Set 1 and binding 7 are not zero, so a decoration that was never read cannot pass
			// for a default. `main` does not use the block: its declaration alone must be enough.
			const std::string source = std::string(c.declarations) + "\nlayout(std140, set = 1, binding = 7) uniform Block { " + c.members +
				" };\nvoid main() { gl_Position = vec4(0.0); }\n";
			const std::vector<std::uint32_t> words = VulkanTesting::compileSpirv("vert", source);
			SpirvReflection reflection;
			ASSERT_TRUE(ReflectSpirv(words.data(), words.size(), reflection));
			ASSERT_EQ(reflection.bindings.size(), 1u);
			EXPECT_EQ(reflection.bindings[0].set, 1u);
			EXPECT_EQ(reflection.bindings[0].binding, 7u);
			EXPECT_EQ(reflection.bindings[0].size, c.size);
		}
	}

	TEST(SpirvReflectionTest, WordsThatAreNoModuleAreRefusedWithoutReadingPastThem)
	{
		const ShaderCompiler::ProgramVariant& variant = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite).variants[0];
		std::vector<std::uint32_t> words(variant.vertexSpirv, variant.vertexSpirv + variant.vertexSpirvWords);
		SpirvReflection reflection;
		EXPECT_FALSE(ReflectSpirv(nullptr, 0, reflection));
		EXPECT_FALSE(ReflectSpirv(words.data(), 4, reflection)) << "shorter than the header";

		std::vector<std::uint32_t> wrongMagic = words;
		// The SPIR-V magic number 0x07230203 with its bytes in reverse order.
		wrongMagic[0] = 0x03022307;
		EXPECT_FALSE(ReflectSpirv(wrongMagic.data(), wrongMagic.size(), reflection));

		std::vector<std::uint32_t> hugeBound = words;
		// Word 3 of the header is the bound on the module's ids. The other words stay intact, so
		// this value alone must cause the refusal.
		hugeBound[3] = 0x7FFFFFFF;
		EXPECT_FALSE(ReflectSpirv(hugeBound.data(), hugeBound.size(), reflection));

		// An instruction that claims more words than remain.
		std::vector<std::uint32_t> truncated(words.begin(), words.begin() + 6);
		// The high half of an instruction's first word is its length in words, the low half its
		// opcode. This one claims 40 words where only one follows the five-word header.
		truncated[5] = (40u << 16) | 5u;
		EXPECT_FALSE(ReflectSpirv(truncated.data(), truncated.size(), reflection));
		std::vector<std::uint32_t> zeroLength(words.begin(), words.begin() + 6);
		// With a length of zero, a reader that steps by it would never advance.
		zeroLength[5] = 0;
		EXPECT_FALSE(ReflectSpirv(zeroLength.data(), zeroLength.size(), reflection));

		// Cut anywhere, a module is either read or refused: each cut ends where the memory does, so that
		// a read past it faults.
		for (std::size_t count = 5; count < words.size(); count += 7) {
			// The result is ignored because a cut that falls between two instructions may still
			// read as a module.
			const GuardedWords cut(words.data(), count);
			ASSERT_NE(cut.data(), nullptr);
			(void)ReflectSpirv(cut.data(), count, reflection);
		}
		// The uncut words are accepted, even into a result already used by the refused calls.
		EXPECT_TRUE(ReflectSpirv(words.data(), words.size(), reflection));
	}
}
