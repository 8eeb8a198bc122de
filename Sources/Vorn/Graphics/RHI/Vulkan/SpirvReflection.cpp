/*
 * Walks a SPIR-V module once to fill a table with an entry per id, then reads the shader's
 * interface from that table. Two passes are needed because names and decorations come before the
 * types and variables they describe, so an entry is complete only after the whole walk. A variable
 * leads through its pointer type to the type behind it, which decides the kind of binding, and
 * sizeOf() follows the same table to measure uniform blocks. The output lists are filled only
 * after the walk, so a refused module leaves them empty.
 */
#include "Vorn/Graphics/RHI/Vulkan/SpirvReflection.h"

#include <algorithm>
#include <cstring>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		constexpr std::uint32_t SpirvMagic = 0x07230203;
		// Magic number, version, generator, id bound and schema: the bound is word 3 and
		// instructions start at word 5.
		constexpr std::uint32_t HeaderWords = 5;
		/** Ids above this are refused: the tables are indexed by id. */
		constexpr std::uint32_t MaxIdBound = 1u << 18;
		/** Nesting of types followed when sizing a block; deeper types are not sizes a shader can have. */
		constexpr std::uint32_t MaxTypeDepth = 32;

		// Only the instructions the walk keeps something from, numbered as in the SPIR-V
		// specification.
		enum Op : std::uint32_t
		{
			OpName = 5,
			OpTypeBool = 20,
			OpTypeInt = 21,
			OpTypeFloat = 22,
			OpTypeVector = 23,
			OpTypeMatrix = 24,
			OpTypeImage = 25,
			OpTypeSampledImage = 27,
			OpTypeArray = 28,
			OpTypeStruct = 30,
			OpTypePointer = 32,
			OpConstant = 43,
			OpVariable = 59,
			OpDecorate = 71,
			OpMemberDecorate = 72,
		};

		enum Decoration : std::uint32_t
		{
			DecorationArrayStride = 6,
			DecorationMatrixStride = 7,
			DecorationBuiltIn = 11,
			DecorationLocation = 30,
			DecorationBinding = 33,
			DecorationDescriptorSet = 34,
			DecorationOffset = 35,
		};

		enum StorageClass : std::uint32_t
		{
			StorageUniformConstant = 0,
			StorageInput = 1,
			StorageUniform = 2,
		};

		struct MemberInfo
		{
			std::uint32_t offset = 0;
			std::uint32_t matrixStride = 0;
		};

		// What the walk learned of one id. An opcode of 0 means that no recorded instruction
		// defined it; the opcode decides what the shared fields below mean, so it has to be tested
		// before they are read.
		struct IdInfo
		{
			std::uint32_t opcode = 0;
			/** Scalars: bytes; vectors and matrices: component or column count; arrays: the length's id. */
			std::uint32_t operand = 0;
			/** Vectors, matrices, arrays, pointers, sampled images: the type it is made of. */
			std::uint32_t elementType = 0;
			/** Pointers and variables: the storage class. Constants: the value's low word. */
			std::uint32_t storage = 0;
			std::uint32_t arrayStride = 0;
			// Signed and wider than the 32-bit decoration, so that -1 can mean undecorated while 0
			// stays a real binding; `location` works the same way.
			std::int64_t binding = -1;
			std::uint32_t set = 0;
			std::int64_t location = -1;
			bool builtIn = false;
			String name;
			SmallVector<std::uint32_t, 4> members;
			SmallVector<MemberInfo, 4> memberInfo;
		};

		/** The bytes of a value of `type` inside a block, as laid out by its decorations; `matrixStride` is its member's. */
		std::uint64_t sizeOf(const SmallVector<IdInfo, 0>& ids, std::uint32_t type, std::uint32_t matrixStride, std::uint32_t depth)
		{
			if (type >= ids.size() || depth > MaxTypeDepth) {
				return 0;
			}
			const IdInfo& info = ids[type];
			switch (info.opcode) {
				case OpTypeBool: return 4;
				case OpTypeInt:
				case OpTypeFloat: return info.operand / 8;
				case OpTypeVector: return std::uint64_t(info.operand) * sizeOf(ids, info.elementType, 0, depth + 1);
				case OpTypeMatrix: {
					// The stride counts the padding between columns: three vec3 columns with a
					// stride of 16 take 3 * 16 = 48 bytes, where the bare columns would give 36.
					const std::uint64_t column = (matrixStride != 0 ? matrixStride : sizeOf(ids, info.elementType, 0, depth + 1));
					return std::uint64_t(info.operand) * column;
				}
				case OpTypeArray: {
					// The length operand is the id of a constant, not the number itself; if that
					// id is not an OpConstant, the array counts as 0 bytes.
					const std::uint64_t length = (info.operand < ids.size() && ids[info.operand].opcode == OpConstant ? ids[info.operand].storage : 0);
					const std::uint64_t stride = (info.arrayStride != 0 ? info.arrayStride : sizeOf(ids, info.elementType, matrixStride, depth + 1));
					return length * stride;
				}
				case OpTypeStruct: {
					std::uint64_t end = 0;
					for (std::size_t i = 0; i < info.members.size(); i++) {
						const MemberInfo& member = (i < info.memberInfo.size() ? info.memberInfo[i] : MemberInfo{});
						// Offsets need not rise with the member index, so the farthest end is
						// kept. A mat4 at 0 with a stride of 16 ends at 64 and a vec2 at 64 ends
						// at 72: the struct spans 72 bytes.
						end = std::max(end, member.offset + sizeOf(ids, info.members[i], member.matrixStride, depth + 1));
					}
					return end;
				}
				default: return 0;
			}
		}

		/** A literal string starting at `words`; at most `count` words are read. */
		String readString(const std::uint32_t* words, std::uint32_t count)
		{
			const char* text = reinterpret_cast<const char*>(words);
			const std::size_t limit = std::size_t(count) * 4;
			std::size_t length = 0;
			// The limit is tested before the byte is read, so a string without a terminator ends
			// with its instruction.
			while (length < limit && text[length] != '\0') {
				length++;
			}
			return String(text, length);
		}
	}

	bool ReflectSpirv(const std::uint32_t* words, std::uint64_t wordCount, SpirvReflection& reflection)
	{
		reflection.bindings.clear();
		reflection.inputs.clear();
		if (words == nullptr || wordCount < HeaderWords || words[0] != SpirvMagic || words[3] > MaxIdBound) {
			return false;
		}
		const std::uint32_t bound = words[3];
		SmallVector<IdInfo, 0> ids;
		ids.resize(bound);
		auto valid = [bound](std::uint32_t id) {
			return id < bound;
		};

		for (std::uint64_t at = HeaderWords; at < wordCount;) {
			// The high half of the first word is the instruction's length in words, that word
			// included: 0x0004003B is opcode 59 in 4 words, so 3 operands follow.
			const std::uint32_t length = words[at] >> 16;
			const std::uint32_t opcode = words[at] & 0xFFFF;
			// A length of 0 would keep the walk in place forever. The length is compared with the
			// words left, so the operands read below lie inside the module.
			if (length == 0 || length > wordCount - at) {
				return false;
			}
			const std::uint32_t* operands = words + at + 1;
			const std::uint32_t operandCount = length - 1;
			at += length;

			switch (opcode) {
				case OpName:
					if (operandCount >= 1 && valid(operands[0])) {
						ids[operands[0]].name = readString(operands + 1, operandCount - 1);
					}
					break;
				case OpTypeBool:
					if (operandCount >= 1 && valid(operands[0])) {
						ids[operands[0]].opcode = opcode;
					}
					break;
				case OpTypeInt:
				case OpTypeFloat:
					if (operandCount >= 2 && valid(operands[0])) {
						ids[operands[0]].opcode = opcode;
						ids[operands[0]].operand = operands[1];
					}
					break;
				case OpTypeVector:
				case OpTypeMatrix:
					if (operandCount >= 3 && valid(operands[0])) {
						ids[operands[0]].opcode = opcode;
						ids[operands[0]].elementType = operands[1];
						ids[operands[0]].operand = operands[2];
					}
					break;
				case OpTypeImage:
					if (operandCount >= 1 && valid(operands[0])) {
						ids[operands[0]].opcode = opcode;
					}
					break;
				case OpTypeSampledImage:
					if (operandCount >= 2 && valid(operands[0])) {
						ids[operands[0]].opcode = opcode;
						ids[operands[0]].elementType = operands[1];
					}
					break;
				case OpTypeArray:
					if (operandCount >= 3 && valid(operands[0])) {
						ids[operands[0]].opcode = opcode;
						ids[operands[0]].elementType = operands[1];
						ids[operands[0]].operand = operands[2];
					}
					break;
				case OpTypeStruct:
					if (operandCount >= 1 && valid(operands[0])) {
						IdInfo& info = ids[operands[0]];
						info.opcode = opcode;
						info.members.clear();
						for (std::uint32_t i = 1; i < operandCount; i++) {
							info.members.push_back(operands[i]);
						}
						// Member decorations come before the struct's type, so entries may already
						// be here; the larger size keeps them and still gives each member one.
						info.memberInfo.resize(std::max<std::size_t>(info.memberInfo.size(), info.members.size()));
					}
					break;
				case OpTypePointer:
					if (operandCount >= 3 && valid(operands[0])) {
						ids[operands[0]].opcode = opcode;
						ids[operands[0]].storage = operands[1];
						ids[operands[0]].elementType = operands[2];
					}
					break;
				// Constants and variables, unlike types, name their result type first, so the id
				// being defined is the second operand.
				case OpConstant:
					if (operandCount >= 3 && valid(operands[1])) {
						ids[operands[1]].opcode = opcode;
						ids[operands[1]].storage = operands[2];
					}
					break;
				case OpVariable:
					if (operandCount >= 3 && valid(operands[1])) {
						ids[operands[1]].opcode = opcode;
						ids[operands[1]].elementType = operands[0];
						ids[operands[1]].storage = operands[2];
					}
					break;
				case OpDecorate:
					if (operandCount >= 2 && valid(operands[0])) {
						IdInfo& info = ids[operands[0]];
						const std::uint32_t value = (operandCount >= 3 ? operands[2] : 0);
						switch (operands[1]) {
							case DecorationArrayStride: info.arrayStride = value; break;
							case DecorationBuiltIn: info.builtIn = true; break;
							case DecorationLocation: info.location = value; break;
							case DecorationBinding: info.binding = value; break;
							case DecorationDescriptorSet: info.set = value; break;
							default: break;
						}
					}
					break;
				case OpMemberDecorate:
					// The member index sizes `memberInfo`, so the cap keeps a single decoration
					// from demanding a huge list; members from 4096 on stay undecorated.
					if (operandCount >= 3 && valid(operands[0]) && operands[1] < 4096) {
						IdInfo& info = ids[operands[0]];
						if (info.memberInfo.size() <= operands[1]) {
							info.memberInfo.resize(operands[1] + 1);
						}
						const std::uint32_t value = (operandCount >= 4 ? operands[3] : 0);
						if (operands[2] == DecorationOffset) {
							info.memberInfo[operands[1]].offset = value;
						} else if (operands[2] == DecorationMatrixStride) {
							info.memberInfo[operands[1]].matrixStride = value;
						}
					}
					break;
				default:
					break;
			}
		}

		for (std::uint32_t id = 0; id < bound; id++) {
			const IdInfo& variable = ids[id];
			if (variable.opcode != OpVariable || !valid(variable.elementType) || ids[variable.elementType].opcode != OpTypePointer) {
				continue;
			}
			const std::uint32_t type = ids[variable.elementType].elementType;
			if (!valid(type)) {
				continue;
			}
			if (variable.storage == StorageInput) {
				if (!variable.builtIn && variable.location >= 0) {
					reflection.inputs.push_back(SpirvInput{std::uint32_t(variable.location), variable.name});
				}
				continue;
			}
			// Outputs, push constants and the like are not descriptors, and a variable without a
			// binding has no slot to report.
			if ((variable.storage != StorageUniform && variable.storage != StorageUniformConstant) || variable.binding < 0) {
				continue;
			}
			SpirvBinding binding;
			binding.set = variable.set;
			binding.binding = std::uint32_t(variable.binding);
			if (variable.storage == StorageUniform && ids[type].opcode == OpTypeStruct) {
				binding.kind = SpirvBinding::Kind::UniformBuffer;
				binding.name = ids[type].name;
				// std140 gives a block the alignment of a vec4: its size, as OpenGL reports it, is rounded up to 16.
				const std::uint64_t size = (sizeOf(ids, type, 0, 0) + 15) / 16 * 16;
				// The 72 bytes of the example in sizeOf() become (72 + 15) / 16 * 16 = 80. The cap
				// makes a block of 2^32 bytes read as 0xFFFFFFFF instead of wrapping to 0.
				binding.size = std::uint32_t(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
			} else {
				// Only a sampled image directly behind the pointer counts as a sampler: an array
				// of them is an OpTypeArray here and becomes Other.
				binding.kind = (ids[type].opcode == OpTypeSampledImage ? SpirvBinding::Kind::CombinedImageSampler : SpirvBinding::Kind::Other);
				binding.name = variable.name;
			}
			reflection.bindings.push_back(std::move(binding));
		}
		// Variables were met in id order, which says nothing of their slots. Sets compare first:
		// (1, 0), (0, 2), (0, 1) become (0, 1), (0, 2), (1, 0).
		std::sort(reflection.bindings.begin(), reflection.bindings.end(),
			[](const SpirvBinding& a, const SpirvBinding& b) { return a.set != b.set ? a.set < b.set : a.binding < b.binding; });
		std::sort(reflection.inputs.begin(), reflection.inputs.end(), [](const SpirvInput& a, const SpirvInput& b) { return a.location < b.location; });
		return true;
	}
}
