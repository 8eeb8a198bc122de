#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/ShaderCatalogue.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanBufferObject;
	class VulkanShaderProgram;

	/** Components of a catalogue type code (0 for codes above 21: structures). */
	std::uint32_t ComponentCountOf(ShaderCompiler::UniformType type) noexcept;

	/** One loose uniform, sampler or uniform-block member of a loaded program. */
	class VulkanUniform
	{
	public:
		/** Characters of a name, the terminator included; longer names are cut. */
		static constexpr std::uint32_t MaxNameLength = 48;

		VulkanUniform() noexcept;

		const char* GetName() const noexcept
		{
			return _name;
		}
		ShaderCompiler::UniformType GetType() const noexcept
		{
			return _type;
		}
		std::uint32_t GetComponentCount() const noexcept
		{
			return ComponentCountOf(_type);
		}
		/** Elements; never below 1. */
		std::int32_t GetSize() const noexcept
		{
			return _count;
		}
		/** The position in the program's uniform table for loose uniforms and samplers; -1 for block members. */
		std::int32_t GetLocation() const noexcept
		{
			return _location;
		}
		/** The block's index for members; -1 for loose uniforms and samplers. */
		std::int32_t GetBlockIndex() const noexcept
		{
			return _blockIndex;
		}
		/** Byte offset inside the block; 0 outside blocks. */
		std::int32_t GetOffset() const noexcept
		{
			return _offset;
		}
		/** Bytes of the value in a material's data block: elements × components × 4. */
		std::uint32_t GetMemorySize() const noexcept
		{
			return std::uint32_t(_count) * GetComponentCount() * 4u;
		}
		VulkanShaderProgram* GetProgram() const noexcept
		{
			return _program;
		}

	private:
		friend class VulkanShaderProgram;

		char _name[MaxNameLength];
		ShaderCompiler::UniformType _type;
		std::int32_t _count;
		std::int32_t _location;
		std::int32_t _blockIndex;
		std::int32_t _offset;
		VulkanShaderProgram* _program;

		void SetName(const char* name) noexcept;
	};

	/** One uniform block of a loaded program, with its members (without them for NoUniformsInBlocks). */
	class VulkanUniformBlock
	{
	public:
		static constexpr std::uint32_t MaxNameLength = 48;

		VulkanUniformBlock() noexcept;

		const char* GetName() const noexcept
		{
			return _name;
		}
		std::uint32_t GetIndex() const noexcept
		{
			return _index;
		}
		/** Bytes of the block (an instance array sized by the batch size included). */
		std::int32_t GetSize() const noexcept
		{
			return std::int32_t(_size);
		}
		/** Always 0 in this build: blocks are not padded to the offset alignment. */
		std::uint32_t GetAlignAmount() const noexcept
		{
			return _alignAmount;
		}
		/** -1 until the block is issued for a draw. */
		std::int32_t GetBindingIndex() const noexcept
		{
			return _bindingIndex;
		}
		void SetBindingIndex(std::int32_t bindingIndex) noexcept
		{
			_bindingIndex = bindingIndex;
		}
		Haxel::Containers::SmallVector<VulkanUniform, 8>& GetMembers() noexcept
		{
			return _members;
		}
		const Haxel::Containers::SmallVector<VulkanUniform, 8>& GetMembers() const noexcept
		{
			return _members;
		}
		/** The member of that name, or null. */
		VulkanUniform* GetUniform(Haxel::Containers::StringView name) noexcept;

	private:
		friend class VulkanShaderProgram;

		char _name[MaxNameLength];
		std::uint32_t _index;
		std::uint32_t _size;
		std::uint32_t _alignAmount;
		std::int32_t _bindingIndex;
		Haxel::Containers::SmallVector<VulkanUniform, 8> _members;
	};

	/** One vertex attribute of a loaded program. */
	struct VulkanAttribute
	{
		static constexpr std::uint32_t MaxNameLength = 32;

		char name[MaxNameLength] = {};
		ShaderCompiler::UniformType type = ShaderCompiler::UniformType::Float;
		std::int32_t location = -1;
	};

	/** How the attributes of a program are read from its vertex buffer, one entry per location. */
	class VulkanVertexFormat
	{
	public:
		struct Attribute
		{
			/** Bytes from the start of a vertex. */
			std::uint32_t offset = 0;
			std::uint32_t location = 0;
			/** 32-bit floats each. */
			std::uint32_t components = 0;
			/** Bytes from one vertex to the next; 0 while unset. */
			std::uint32_t stride = 0;
			bool enabled = false;

			/** The vertex stride and the attribute's offset inside a vertex (given as a pointer value, as in OpenGL). */
			void SetVboParameters(std::int32_t vertexStride, const void* pointer) noexcept;
			std::int32_t GetStride() const noexcept
			{
				return std::int32_t(stride);
			}
			std::uint32_t GetOffset() const noexcept
			{
				return offset;
			}
			/** Components. */
			std::int32_t GetSize() const noexcept
			{
				return std::int32_t(components);
			}
			bool IsEnabled() const noexcept
			{
				return enabled;
			}
		};
	};

	/** Where a loose uniform's value is read from when a draw gathers them (CommitUniforms()). */
	struct BoundUniformData
	{
		Haxel::Containers::String name;
		const std::uint8_t* data = nullptr;
	};

	/** What one binding of a program's descriptor-set layout describes. */
	struct DescriptorSource
	{
		enum class Kind : std::uint32_t
		{
			LooseUniforms = 0,
			UniformBlock = 1,
			CombinedImageSampler = 2,
		};

		Kind kind = Kind::LooseUniforms;
		std::uint32_t binding = 0;
		/** -1 for the loose uniforms; the block's index; the sampler's texture unit. */
		std::int32_t index = -1;
		/**
			Bytes the shader's block spans, read from the SPIR-V: a uniform buffer is never bound with a
			smaller range, whatever the data in use. 0 for samplers.
		*/
		std::uint32_t minimumRange = 0;
	};

	/** A loose uniform's place in the buffer of binding 0. */
	struct UniformLayoutEntry
	{
		Haxel::Containers::String name;
		std::uint32_t offset = 0;
		std::uint32_t size = 0;
	};

	/**
		Places `count` loose uniforms in the std140 buffer of binding 0, in order: each at the running
		offset rounded up to its alignment (arrays of any type at 16). Returns the buffer's size, the
		end of the last one rounded up to 16.
	*/
	std::uint32_t LayOutLooseUniforms(const ShaderCompiler::Uniform* uniforms, std::uint64_t count,
		Haxel::Containers::SmallVector<UniformLayoutEntry, 4>& layout);

	/**
		The Vulkan build's shader program, one per Vorn::Shader. It is built from one catalogue variant:
		the variant's two SPIR-V modules and its reflection lists, never from GLSL, so there is nothing
		to compile or link at run time (Vorn::Shader::LoadFromRecord() in Shader.Vulkan.cpp). Loading
		fills the uniform, uniform-block and attribute tables the render core reads, then makes the
		shader modules, the descriptor-set layout (loose uniforms at binding 0 when there are any, then
		the blocks, then the samplers, in record order) and the pipeline layout. Pipelines are made per
		draw state and cached by the program's id (VulkanPipelineCache.h). A program whose Vulkan
		objects could not be made stays loaded: its draws are skipped. Main thread only.
	*/
	class VulkanShaderProgram final : public DeviceObjectHolder
	{
	public:
		/** The values the OpenGL build's programs have; this build produces NotLinked, CompilationFailed (building failed) and LinkedWithIntrospection. */
		enum class Status : std::uint32_t
		{
			NotLinked,
			CompilationFailed,
			LinkingFailed,
			Linked,
			LinkedWithIntrospection,
		};

		enum class Introspection : std::uint32_t
		{
			Enabled,
			/** Blocks with their sizes but without members: batched programs, whose instance data is written raw. */
			NoUniformsInBlocks,
			Disabled,
		};

		/** With the next id of the process's program counter (the first is 1); nothing loaded. */
		VulkanShaderProgram() noexcept;
		/** Destroys its pipelines (waiting for the device), layouts and modules at once. */
		~VulkanShaderProgram();

		VulkanShaderProgram(const VulkanShaderProgram&) = delete;
		VulkanShaderProgram& operator=(const VulkanShaderProgram&) = delete;

		/**
			Loads `variant`: Reset(), then the reflection import and the Vulkan objects. `batchSize` is
			the instance count of a batched program's block (0 or -1: as many as 64 KiB hold). True when
			the program ends loaded, which it does even when its Vulkan objects could not be made.
		*/
		bool Load(const ShaderCompiler::ProgramVariant& variant, Introspection introspection, std::int32_t batchSize);
		/** Back to nothing loaded: tables, cached pipelines, layouts and modules go; the id and the introspection stay. */
		void Reset();
		/** Fills the tables from the variant being loaded. */
		void ImportReflection();
		/** Makes the shader modules, the loose-uniform layout, the descriptor sources and both layouts. */
		void BuildPipelineState();
		/** The vertex-format entry of the attribute's location (made when missing), or null when the program has no such attribute. */
		VulkanVertexFormat::Attribute* GetAttribute(const char* name);

		std::uint32_t GetId() const noexcept
		{
			return _id;
		}
		Status GetStatus() const noexcept
		{
			return _status;
		}
		bool IsLinked() const noexcept
		{
			return _status == Status::Linked || _status == Status::LinkedWithIntrospection;
		}
		Introspection GetIntrospection() const noexcept
		{
			return _introspection;
		}
		void SetIntrospection(Introspection introspection) noexcept
		{
			_introspection = introspection;
		}
		/** Instances a batched program's instance block holds; -1 when not given. */
		std::int32_t GetBatchSize() const noexcept
		{
			return _batchSize;
		}
		void SetBatchSize(std::int32_t batchSize) noexcept
		{
			_batchSize = batchSize;
		}
		/** Bytes of all loose uniforms and samplers in a material's data block. */
		std::int32_t GetUniformsSize() const noexcept
		{
			return std::int32_t(_uniformsSize);
		}
		/** Bytes of all uniform blocks. */
		std::int32_t GetUniformBlocksSize() const noexcept
		{
			return std::int32_t(_uniformBlocksSize);
		}
		/** Loose uniforms first, then samplers. */
		Haxel::Containers::SmallVector<VulkanUniform, 8>& GetUniforms() noexcept
		{
			return _uniforms;
		}
		const Haxel::Containers::SmallVector<VulkanUniform, 8>& GetUniforms() const noexcept
		{
			return _uniforms;
		}
		Haxel::Containers::SmallVector<VulkanUniformBlock, 4>& GetUniformBlocks() noexcept
		{
			return _uniformBlocks;
		}
		const Haxel::Containers::SmallVector<VulkanUniformBlock, 4>& GetUniformBlocks() const noexcept
		{
			return _uniformBlocks;
		}
		const Haxel::Containers::SmallVector<VulkanAttribute, 4>& GetAttributes() const noexcept
		{
			return _attributes;
		}
		/** Entries by attribute location. */
		Haxel::Containers::SmallVector<VulkanVertexFormat::Attribute, 16>& GetVertexFormat() noexcept
		{
			return _vertexFormat;
		}
		const Haxel::Containers::SmallVector<VulkanVertexFormat::Attribute, 16>& GetVertexFormat() const noexcept
		{
			return _vertexFormat;
		}

		/** The buffers the last issued command with this program draws from; set by the render command. */
		VulkanBufferObject* GetVertexBufferObject() const noexcept
		{
			return _vertexBufferObject;
		}
		VulkanBufferObject* GetIndexBufferObject() const noexcept
		{
			return _indexBufferObject;
		}
		void SetBufferObjects(VulkanBufferObject* vertexBuffer, VulkanBufferObject* indexBuffer) noexcept
		{
			_vertexBufferObject = vertexBuffer;
			_indexBufferObject = indexBuffer;
		}

		Haxel::Containers::SmallVector<BoundUniformData, 4>& GetBoundUniformData() noexcept
		{
			return _boundUniformData;
		}
		const Haxel::Containers::SmallVector<DescriptorSource, 8>& GetDescriptorSources() const noexcept
		{
			return _descriptorSources;
		}
		const Haxel::Containers::SmallVector<UniformLayoutEntry, 4>& GetLooseUniformLayout() const noexcept
		{
			return _looseUniformLayout;
		}
		/** Bytes of the loose uniforms' buffer (binding 0), a multiple of 16. */
		std::uint32_t GetLooseUniformBlockSize() const noexcept
		{
			return _looseUniformBlockSize;
		}
		VkShaderModule GetVertexModule() const noexcept
		{
			return _vertexModule;
		}
		VkShaderModule GetFragmentModule() const noexcept
		{
			return _fragmentModule;
		}
		VkDescriptorSetLayout GetDescriptorSetLayout() const noexcept
		{
			return _descriptorSetLayout;
		}
		VkPipelineLayout GetPipelineLayout() const noexcept
		{
			return _pipelineLayout;
		}
		/** Both modules and the pipeline layout exist: draws with the program can be recorded. */
		bool IsDrawable() const noexcept
		{
			return _vertexModule != VK_NULL_HANDLE && _fragmentModule != VK_NULL_HANDLE && _pipelineLayout != VK_NULL_HANDLE;
		}

	private:
		std::uint32_t _id;
		Status _status;
		Introspection _introspection;
		std::int32_t _batchSize;
		std::uint32_t _uniformsSize;
		std::uint32_t _uniformBlocksSize;
		Haxel::Containers::SmallVector<VulkanUniform, 8> _uniforms;
		Haxel::Containers::SmallVector<VulkanUniformBlock, 4> _uniformBlocks;
		Haxel::Containers::SmallVector<VulkanAttribute, 4> _attributes;
		const ShaderCompiler::ProgramVariant* _record;
		Haxel::Containers::SmallVector<VulkanVertexFormat::Attribute, 16> _vertexFormat;
		VulkanBufferObject* _vertexBufferObject;
		VulkanBufferObject* _indexBufferObject;
		Haxel::Containers::SmallVector<BoundUniformData, 4> _boundUniformData;
		VkShaderModule _vertexModule;
		VkShaderModule _fragmentModule;
		VkDescriptorSetLayout _descriptorSetLayout;
		VkPipelineLayout _pipelineLayout;
		Haxel::Containers::SmallVector<DescriptorSource, 8> _descriptorSources;
		Haxel::Containers::SmallVector<UniformLayoutEntry, 4> _looseUniformLayout;
		std::uint32_t _looseUniformBlockSize;

		/** Destroys the layouts and modules at once (the caller made sure no pipeline uses them). */
		void DestroyVulkanObjects() noexcept;
		/** At device teardown: the layouts and modules go; the program draws nothing until it is loaded again. */
		void ReleaseDeviceObjects() noexcept override;
	};
}
