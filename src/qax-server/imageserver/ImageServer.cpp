/*
 * Stores uploaded character portraits and opens image files for the HTTP connections. An upload
 * waits in memory under its account until a character is reported for that account, and is then
 * written to disk and forgotten. Reading goes from checked category and size to a path and an open
 * file. Run starts one thread that owns the network loop, and Stop ends it and tears everything
 * down in a fixed order.
 */
#include "qax-server/imageserver/ImageServer.h"
#include "qax-server/imageserver/ImageServerListener.h"

#include "common/log/LogNew.h"
#include "common/utils/Misc.h"
#include "qax-server/core/QAXServerConfig.h"

#include <cstdio>

// These names serve as URL parts and as folder names. The request parser takes the first entry
// that the URL starts with, so an entry that is a prefix of another must come after it.
const char* const ImageServer::Categories[] = {"Alliance", "Corporation", "Character", "InventoryType", "Render"};
const size_t ImageServer::CategoryCount = sizeof(Categories) / sizeof(Categories[0]);

ImageServer::ImageServer()
{
    const QAXServerConfig& config = *Singleton<QAXServerConfig>::get();

    mURL = config.ImageServerURL();

    // An empty folder setting means the current folder, never the file system root.
    mBasePath = config.files.imageDir;
    // Paths are built by plain joining, so the base must end in a slash: "images" becomes
    // "images/".
    if (mBasePath.empty())
        mBasePath = "./";
    else if (mBasePath.back() != '/')
        mBasePath += '/';

    // The base comes first because the category folders are created inside it.
    CreateNewDirectory(mBasePath);
    for (size_t i = 0; i < CategoryCount; ++i)
        CreateNewDirectory(mBasePath + Categories[i]);

    sLog.Log("image server", "our URL: %s", mURL.c_str());
    sLog.Log("image server", "our base: %s", mBasePath.c_str());
}

ImageServer::~ImageServer()
{
    // A std::thread destroyed while still joinable ends the program, so the thread is joined here.
    Stop();
}

void ImageServer::ReportNewImage(uint32_t accountID, std::shared_ptr<ImageData> data)
{
    MutexLock lock(mLock);
    // A second upload for the same account replaces the one still waiting.
    mFiles[accountID] = std::move(data);
}

void ImageServer::ReportNewCharacter(uint32_t accountID, uint32_t characterID)
{
    MutexLock lock(mLock);

    auto it = mFiles.find(accountID);
    if (it == mFiles.end())
        return;

    const std::string path = GetFilePath("Character", characterID, 512);
    const ImageData* data = it->second.get();
    FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr;
    if (file != nullptr) {
        if (data != nullptr && !data->empty())
            written = std::fwrite(data->data(), 1, data->size(), file) == data->size();
        // fclose comes first in the expression so that it runs even after a short write. It also
        // flushes, so a full disk may show up only here.
        written = std::fclose(file) == 0 && written;
    }

    // The upload is used up either way: it never goes to another character.
    mFiles.erase(it);

    if (written)
        sLog.Log("image server", "saved image from %i as %s", static_cast<int>(accountID), path.c_str());
    else
        sLog.Error("image server", "unable to save image from %i as %s", static_cast<int>(accountID), path.c_str());
}

ImageFile::~ImageFile() { std::fclose(mFile); }

// Returns 0 at the end of the file, which SendImage takes as the signal to finish.
size_t ImageFile::Read(uint8_t* into, size_t length) { return std::fread(into, 1, length, mFile); }

std::unique_ptr<ImageFile> ImageServer::GetImage(const std::string& category, uint32_t id, uint32_t size) const
{
    if (!ValidateCategory(category) || !ValidateSize(category, size))
        return nullptr;
    FILE* file = std::fopen(GetFilePath(category, id, size).c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    return std::unique_ptr<ImageFile>(new ImageFile(file));
}

std::string ImageServer::GetFilePath(const std::string& category, uint32_t id, uint32_t size) const
{
    // Character 42 gives "Character/42_512.jpg" under the base for any accepted size.
    return mBasePath + category + "/" + std::to_string(id) + "_512." + GetExtension(category);
}

bool ImageServer::ValidateCategory(const std::string& category)
{
    for (size_t i = 0; i < CategoryCount; ++i)
        if (category == Categories[i])
            return true;
    return false;
}

bool ImageServer::ValidateSize(const std::string& category, uint32_t size)
{
    if (category == "InventoryType")
        return size == 32 || size == 64;
    if (category == "Alliance")
        return size == 32 || size == 64 || size == 128;
    if (category == "Corporation")
        return size == 32 || size == 64 || size == 128 || size == 256;
    // Reached by Character and Render, and by unknown names too, so ValidateCategory has to be
    // asked first.
    return size == 32 || size == 64 || size == 128 || size == 256 || size == 512;
}

const char* ImageServer::GetExtension(const std::string& category)
{
    return category == "Character" ? "jpg" : "png";
}

void ImageServer::Run()
{
    if (mThread)
        return;
    // Made here rather than on the thread, so that Stop always finds it.
    mIoContext.reset(new asio::io_context());
    mThread.reset(new std::thread(&ImageServer::RunInternal, this));
}

void ImageServer::Stop()
{
    if (!mThread)
        return;
    // A stop that arrives before run() has begun still counts, and run() then returns at once.
    mIoContext->stop();
    // The listener is created on that thread, so it may be reset only after the join. A call from
    // the server thread itself would wait for itself.
    mThread->join();
    mThread.reset();
    // Sockets and the acceptor go before the I/O service they belong to.
    mListener.reset();
    mIoContext.reset();
}

void ImageServer::RunInternal()
{
    // The listener must exist before run(), which returns immediately when it has no work.
    mListener.reset(new ImageServerListener(*mIoContext, *this));
    mIoContext->run();
}

bool ImageServer::CreateNewDirectory(const std::string& path)
{
    return MakeDirectory(path.c_str()) == 0;
}
