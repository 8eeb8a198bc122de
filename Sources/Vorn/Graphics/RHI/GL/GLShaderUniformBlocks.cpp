/*
 * Gathers the data of a program's uniform blocks into one buffer range for drawing. SetProgram()
 * chooses the blocks and builds a cache for each; the caches then write either to caller memory
 * given to SetUniformsDataPointer() or straight into a mapped range given to PlaceInRange().
 * CommitUniformBlocks() adopts the mapped range if its layout still holds, and otherwise copies
 * into a range from the shared allocator. Every offset comes from walking _uniformBlockCaches in
 * order, so a change to that order or to the used sizes moves the blocks.
 */
#include "Vorn/Graphics/RHI/GL/GLShaderUniformBlocks.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"
#include "Vorn/Graphics/RHI/GL/GLShaderUniforms.h"

#include <cstring>

namespace Vorn::RHI::GL
{
	namespace
	{
		GLShaderUniformBlocks::UniformRangeAllocator uniformRangeAllocator = nullptr;
	}

	GLShaderUniformBlocks::GLShaderUniformBlocks() noexcept : _program(nullptr), _dataPointer(nullptr) {}

	GLShaderUniformBlocks::GLShaderUniformBlocks(GLShaderProgram* program, const char* includeOnly, const char* exclude) : GLShaderUniformBlocks()
	{
		SetProgram(program, includeOnly, exclude);
	}

	// The caches refer to block objects owned by the program, so the program must outlive them,
	// and this must be called again after its interface is cleared or imported anew. A program
	// without imported introspection is accepted but gets no caches.
	void GLShaderUniformBlocks::SetProgram(GLShaderProgram* program, const char* includeOnly, const char* exclude)
	{
		HX_ASSERT(program != nullptr, , "Assertion (shaderProgram) failed");
		_program = program;
		_dataPointer = nullptr;
		_uniformRange = GLBufferRange{};
		_placedRange = GLBufferRange{};
		_uniformBlockCaches.clear();
		if (program->GetStatus() == GLShaderProgram::Status::LinkedWithIntrospection) {
			ImportUniformBlocks(includeOnly, exclude);
		}
	}

	void GLShaderUniformBlocks::ImportUniformBlocks(const char* includeOnly, const char* exclude)
	{
		if (_program == nullptr) {
			return;
		}
		// Filed as in a map of UniformBlockCachesHashSize slots (whose order the data layout follows,
		// and which reports a block it has no room for); only the caches are kept.
		UniformBlockNameMap filed;
		// Blocks already cached are filed again, so an import adds to the present selection. After
		// SetProgram() there are none.
		for (auto& entry : _uniformBlockCaches) {
			filed.emplace(Haxel::Containers::StringView(entry.value.GetUniformBlock()->GetName()), entry.value.GetUniformBlock());
		}
		std::uint32_t imported = 0;
		for (GLUniformBlock& block : _program->GetUniformBlocks()) {
			// A null list means no filter. When both lists are given, a block must be in the first
			// and absent from the second.
			if (includeOnly != nullptr && !Implementation::packedListContains(includeOnly, block.GetName())) {
				continue;
			}
			if (exclude != nullptr && Implementation::packedListContains(exclude, block.GetName())) {
				continue;
			}
			filed.emplace(Haxel::Containers::StringView(block.GetName()), &block);
			imported++;
		}
		if (imported > UniformBlockCachesHashSize) {
			LOGW("More imported uniform blocks ({}) than hashmap buckets ({})", imported, UniformBlockCachesHashSize);
		}
		_uniformBlockCaches.assign(filed, [](GLUniformBlock* block) { return GLUniformBlockCache(block); });
	}

	// Null also when the block exists in the program but was filtered out at import.
	GLUniformBlockCache* GLShaderUniformBlocks::GetUniformBlock(const char* name)
	{
		HX_ASSERT(name != nullptr, nullptr, "Assertion (name) failed");
		if (_program == nullptr) {
			LOGE("Cannot find uniform block \"{}\", no shader program associated", name);
			return nullptr;
		}
		return _uniformBlockCaches.find(Haxel::Containers::StringView(name));
	}

	// Blocks are packed by their unpadded data sizes here, while PlaceInRange() steps by used
	// sizes. If the first block has 100 bytes of data and a used size of 256, the second starts at
	// 100 here and at 256 there.
	void GLShaderUniformBlocks::SetUniformsDataPointer(std::uint8_t* dataPointer)
	{
		HX_ASSERT(dataPointer != nullptr, , "Assertion (dataPointer) failed");
		_dataPointer = dataPointer;
		// Forgets an earlier placement, since the blocks now write elsewhere and the next commit
		// has to copy them.
		_placedRange = GLBufferRange{};
		std::uint32_t offset = 0;
		for (auto& entry : _uniformBlockCaches) {
			entry.value.SetDataPointer(dataPointer + offset);
			offset += std::uint32_t(entry.value.GetDataSize());
		}
	}

	bool GLShaderUniformBlocks::PlaceInRange(const GLBufferRange& range)
	{
		std::int64_t total = 0;
		for (auto& entry : _uniformBlockCaches) {
			total += entry.value.GetUsedSize();
		}
		// On refusal the data pointers and any earlier placement stay as they were. A total of 0
		// covers a program with no selected blocks.
		if (range.mapBase == nullptr || total <= 0 || total > std::int64_t(range.size)) {
			return false;
		}
		_dataPointer = range.mapBase + range.offset;
		std::int64_t offset = 0;
		for (auto& entry : _uniformBlockCaches) {
			entry.value.SetDataPointer(_dataPointer + offset);
			offset += entry.value.GetUsedSize();
		}
		_placedRange = range;
		return true;
	}

	void GLShaderUniformBlocks::CommitUniformBlocks()
	{
		if (_program == nullptr) {
			LOGE("No shader program associated");
			return;
		}
		if (_program->GetStatus() != GLShaderProgram::Status::LinkedWithIntrospection) {
			return;
		}

		std::int64_t totalUsedSize = 0;
		bool contiguous = true;
		for (auto& entry : _uniformBlockCaches) {
			// Contiguous means that each block sits at the sum of the used sizes before it, which
			// is the layout the draw needs. In the 100 and 256 byte case above, the second block
			// sits at 100 instead of 256, so the flag is cleared.
			if (entry.value.GetDataPointer() != _dataPointer + totalUsedSize) {
				contiguous = false;
			}
			totalUsedSize += entry.value.GetUsedSize();
		}
		if (totalUsedSize <= 0) {
			return;
		}
		// Blocks written in place (PlaceInRange()) are where the draw reads them, as long as the used
		// sizes still give the layout they were placed with.
		const GLBufferRange placed = _placedRange;
		// A placement serves one commit only. Committing again without a new PlaceInRange() copies
		// into a fresh range, which leaves the earlier one untouched.
		_placedRange = GLBufferRange{};
		if (placed.mapBase != nullptr && contiguous && _dataPointer == placed.mapBase + placed.offset && totalUsedSize <= std::int64_t(placed.size)) {
			_uniformRange = placed;
			return;
		}
		HX_ASSERT(uniformRangeAllocator != nullptr, , "Assertion (_uniformRangeAllocator != nullptr) failed");
		_uniformRange = uniformRangeAllocator(std::uint32_t(totalUsedSize));
		if (_uniformRange.mapBase == nullptr) {
			return;
		}

		// Each block is read only as far as its data goes: a used size that includes the alignment
		// padding reaches beyond the block's bytes, which are packed by their unpadded sizes (and
		// end where the caller's memory may end).
		std::uint8_t* destination = _uniformRange.mapBase + _uniformRange.offset;
		// One copy serves all blocks: full used sizes for all but the last, which counts only its
		// data. With used sizes of 256 and 256 and data of 256 and 100, copied ends at 256 + 100 =
		// 356 of the 512 bytes allocated.
		if (contiguous) {
			std::int64_t copied = 0;
			std::int64_t lastUsed = 0;
			std::int64_t lastData = 0;
			for (auto& entry : _uniformBlockCaches) {
				copied += lastUsed;
				lastUsed = entry.value.GetUsedSize();
				lastData = (entry.value.GetDataSize() < entry.value.GetUsedSize() ? entry.value.GetDataSize() : entry.value.GetUsedSize());
			}
			copied += lastData;
			if (_dataPointer != nullptr && copied > 0) {
				std::memcpy(destination, _dataPointer, std::size_t(copied));
			}
			return;
		}
		// The destination advances by used size whatever the source layout. A block without data
		// is not copied but still takes up its space, so the blocks after it keep their offsets.
		std::int64_t offset = 0;
		for (auto& entry : _uniformBlockCaches) {
			const std::int32_t used = entry.value.GetUsedSize();
			const std::int32_t bytes = (entry.value.GetDataSize() < used ? entry.value.GetDataSize() : used);
			if (entry.value.GetDataPointer() != nullptr && bytes > 0) {
				std::memcpy(destination + offset, entry.value.GetDataPointer(), std::size_t(bytes));
			}
			offset += used;
		}
	}

	// The allocator is shared by all objects of this class and must be set before the first commit
	// that copies. It receives the total of the used sizes in bytes.
	void GLShaderUniformBlocks::SetUniformRangeAllocator(UniformRangeAllocator allocator) noexcept
	{
		uniformRangeAllocator = allocator;
	}

	GLShaderUniformBlocks::UniformRangeAllocator GLShaderUniformBlocks::GetUniformRangeAllocator() noexcept
	{
		return uniformRangeAllocator;
	}
}
