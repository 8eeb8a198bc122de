/*
 * Keeps one cache per uniform block of a program and lays the blocks' bytes out one after another,
 * either in the caller's memory or directly in a mapped buffer range. The commit then settles
 * which range holds the used bytes: it keeps the range the blocks were placed in, or takes a new
 * one from the allocator and copies into it. Binding walks the caches again with the same
 * used-size steps to give the draw state a pointer per block, so used sizes must not change
 * between commit and binding. The allocator is one pointer shared by all instances.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderUniformBlocks.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderUniforms.h"

#include <algorithm>
#include <cstring>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		VulkanShaderUniformBlocks::UniformRangeAllocator uniformRangeAllocator = nullptr;
	}

	VulkanShaderUniformBlocks::VulkanShaderUniformBlocks() noexcept : _program(nullptr), _dataPointer(nullptr) {}

	VulkanShaderUniformBlocks::VulkanShaderUniformBlocks(VulkanShaderProgram* program, const char* includeOnly, const char* exclude)
		: VulkanShaderUniformBlocks()
	{
		SetProgram(program, includeOnly, exclude);
	}

	void VulkanShaderUniformBlocks::SetProgram(VulkanShaderProgram* program, const char* includeOnly, const char* exclude)
	{
		_program = program;
		// The caches were built from addresses of the old program's blocks, so they are dropped
		// even when the new program is null or not linked.
		_caches.clear();
		_dataPointer = nullptr;
		_placedRange = VulkanBufferRange{};
		if (program != nullptr && program->IsLinked()) {
			ImportUniformBlocks(includeOnly, exclude);
		}
	}

	void VulkanShaderUniformBlocks::ImportUniformBlocks(const char* includeOnly, const char* exclude)
	{
		_caches.clear();
		if (_program == nullptr) {
			return;
		}
		_caches.reserve(_program->GetUniformBlocks().size());
		for (VulkanUniformBlock& block : _program->GetUniformBlocks()) {
			// A null includeOnly lets every name through, while an empty one lets none through.
			// For exclude, null and empty mean the same: nothing is left out.
			if (includeOnly != nullptr && !Implementation::packedListContains(includeOnly, block.GetName())) {
				continue;
			}
			if (exclude != nullptr && *exclude != '\0' && Implementation::packedListContains(exclude, block.GetName())) {
				continue;
			}
			_caches.emplace_back(&block);
		}
	}

	VulkanUniformBlockCache* VulkanShaderUniformBlocks::GetUniformBlock(const char* name) noexcept
	{
		if (name == nullptr) {
			return nullptr;
		}
		for (VulkanUniformBlockCache& cache : _caches) {
			if (cache.GetUniformBlock() != nullptr && std::strcmp(cache.GetUniformBlock()->GetName(), name) == 0) {
				return &cache;
			}
		}
		return nullptr;
	}

	void VulkanShaderUniformBlocks::SetUniformsDataPointer(std::uint8_t* dataPointer) noexcept
	{
		_dataPointer = dataPointer;
		_placedRange = VulkanBufferRange{};
		std::uint32_t offset = 0;
		for (VulkanUniformBlockCache& cache : _caches) {
			cache.SetDataPointer(dataPointer != nullptr ? dataPointer + offset : nullptr);
			// Slices advance by the full data size here, not by the used size as in
			// PlaceInRange(). With data sizes 64 and 32 the second block starts at byte 64 and a
			// third at byte 96.
			offset += std::uint32_t(std::max(cache.GetDataSize(), 0));
		}
	}

	bool VulkanShaderUniformBlocks::PlaceInRange(const VulkanBufferRange& range) noexcept
	{
		std::uint64_t total = 0;
		for (const VulkanUniformBlockCache& cache : _caches) {
			total += std::uint64_t(std::max(cache.GetUsedSize(), 0));
		}
		// Checked before a cache is touched, so a refusal leaves the earlier layout whole.
		if (range.mapBase == nullptr || total == 0 || total > range.size) {
			return false;
		}
		_dataPointer = range.mapBase + range.offset;
		std::uint64_t offset = 0;
		for (VulkanUniformBlockCache& cache : _caches) {
			cache.SetDataPointer(_dataPointer + offset);
			offset += std::uint64_t(std::max(cache.GetUsedSize(), 0));
		}
		_placedRange = range;
		return true;
	}

	void VulkanShaderUniformBlocks::CommitUniformBlocks()
	{
		if (_program == nullptr || !_program->IsLinked() || _caches.empty() || uniformRangeAllocator == nullptr) {
			return;
		}
		std::uint64_t total = 0;
		bool contiguous = true;
		for (const VulkanUniformBlockCache& cache : _caches) {
			// Each pointer has to sit at _dataPointer plus the used sizes before it. A first block
			// with 64 bytes of data but 48 used puts the second at 64 instead of 48, so the blocks
			// are then copied one by one.
			if (cache.GetDataPointer() != _dataPointer + total) {
				contiguous = false;
			}
			total += std::uint64_t(std::max(cache.GetUsedSize(), 0));
		}
		// The allocator takes a 32-bit count, so a larger sum would be cut short by the cast
		// below.
		if (total == 0 || total > 0xFFFFFFFFu) {
			return;
		}
		// Blocks written in place are where the draw reads them, as long as the used sizes still give
		// the layout they were placed with.
		const VulkanBufferRange placed = _placedRange;
		// Cleared whether or not it can be kept: a placement serves one commit, and the next needs
		// a new one.
		_placedRange = VulkanBufferRange{};
		if (placed.mapBase != nullptr && contiguous && _dataPointer == placed.mapBase + placed.offset && total <= placed.size) {
			_uniformRange = placed;
			return;
		}
		_uniformRange = uniformRangeAllocator(std::uint32_t(total));
		if (_uniformRange.mapBase == nullptr) {
			return;
		}

		// Each block is read only as far as its own data goes.
		std::uint8_t* destination = _uniformRange.mapBase + _uniformRange.offset;
		if (contiguous && _dataPointer != nullptr) {
			const VulkanUniformBlockCache& last = _caches.back();
			// Only the last block is cut to its own data, since the others are followed directly
			// by the next block's bytes. With used sizes 64 and 48 and 40 bytes of data in the
			// last, total is 112 and 112 - 48 + 40 = 104 bytes are copied.
			const std::uint64_t lastBytes = std::uint64_t(std::max(std::min(last.GetUsedSize(), last.GetDataSize()), 0));
			const std::uint64_t copied = total - std::uint64_t(std::max(last.GetUsedSize(), 0)) + lastBytes;
			if (copied > 0) {
				std::memcpy(destination, _dataPointer, std::size_t(copied));
			}
			return;
		}
		std::uint64_t offset = 0;
		for (const VulkanUniformBlockCache& cache : _caches) {
			const std::int32_t used = std::max(cache.GetUsedSize(), 0);
			const std::int32_t bytes = std::min(cache.GetDataSize(), used);
			if (cache.GetDataPointer() != nullptr && bytes > 0) {
				std::memcpy(destination + offset, cache.GetDataPointer(), std::size_t(bytes));
			}
			// Advances by the used size even when fewer bytes or none were copied, because
			// SetBoundUniformRanges() finds the later blocks by the same steps.
			offset += std::uint64_t(used);
		}
	}

	void VulkanShaderUniformBlocks::SetUniformRangeAllocator(UniformRangeAllocator allocator) noexcept
	{
		uniformRangeAllocator = allocator;
	}

	VulkanShaderUniformBlocks::UniformRangeAllocator VulkanShaderUniformBlocks::GetUniformRangeAllocator() noexcept
	{
		return uniformRangeAllocator;
	}

	void SetBoundUniformRanges(VulkanShaderUniformBlocks& blocks, const VulkanBufferRange& range) noexcept
	{
		if (range.object == nullptr) {
			return;
		}
		VulkanDrawState& drawState = GetDrawState();
		const std::uint8_t* store = range.object->GetBytes();
		const std::int64_t storeSize = range.object->GetSize();
		// Counted from the start of the buffer object's bytes, not from the start of the range, to
		// match `store`.
		std::int64_t running = range.offset;
		for (VulkanUniformBlockCache& cache : blocks.GetCaches()) {
			VulkanUniformBlock* block = cache.GetUniformBlock();
			if (block == nullptr) {
				continue;
			}
			const std::uint32_t index = block->GetIndex();
			block->SetBindingIndex(std::int32_t(index));
			const std::int64_t used = std::max(cache.GetUsedSize(), 0);
			// The check on `running` keeps the remainder from going negative and becoming a huge
			// unsigned size. In a 256-byte store, a block at 224 with 64 used bytes is bound with
			// 32.
			if (store != nullptr && running <= storeSize && index < MaxUniformBlockBindings) {
				drawState.boundUniformRanges[index] = BoundUniformRange{store + running, std::uint32_t(std::min(used, storeSize - running))};
			}
			running += used;
		}
	}
}
