#ifndef QAX_SERVER_IMAGESERVER_IMAGESERVER_H
#define QAX_SERVER_IMAGESERVER_IMAGESERVER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/threading/Mutex.h"
#include "common/utils/Singleton.h"

namespace asio {
class io_context;
}

class ImageServerListener;

typedef std::vector<uint8_t> ImageData;

// A stored image open for reading; the file closes with the object. Served a
// piece at a time, so no request holds a whole file in memory.
class ImageFile
{
public:
    explicit ImageFile(FILE* file) : mFile(file) {}
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // The next bytes, at most length; 0 at the end of the file or on a read error.
    size_t Read(uint8_t* into, size_t length);

private:
    FILE* mFile;
};

// Portraits and other images over HTTP on the game port + 1. Keeps portraits
// uploaded before their character exists and writes them when it is created.
// The main thread uses everything but GetImage, which the image server's own
// thread calls for every request.
class ImageServer : public Singleton<ImageServer>
{
public:
    ImageServer();
    ~ImageServer();

    void ReportNewImage(uint32_t accountID, std::shared_ptr<ImageData> data);
    void ReportNewCharacter(uint32_t accountID, uint32_t characterID);

    // The open file; null when the category or size is not served or the file
    // cannot be opened.
    std::unique_ptr<ImageFile> GetImage(const std::string& category, uint32_t id, uint32_t size) const;
    // Only the 512 file exists: the size is not part of the path.
    std::string GetFilePath(const std::string& category, uint32_t id, uint32_t size) const;

    static bool ValidateCategory(const std::string& category);
    static bool ValidateSize(const std::string& category, uint32_t size);
    // "jpg" for "Character", "png" for the others.
    static const char* GetExtension(const std::string& category);

    const std::string& url() const { return mURL; }

    // Starts the image server's thread; a second call does nothing.
    void Run();
    // Stops the I/O service and joins the thread; safe to call more than once.
    void Stop();

    static const char* const Categories[];
    static const size_t CategoryCount;

protected:
    void RunInternal();
    static bool CreateNewDirectory(const std::string& path);

    // Account id -> uploaded portrait; main thread only, under mLock.
    std::unordered_map<uint32_t, std::shared_ptr<ImageData>> mFiles;

    std::unique_ptr<std::thread> mThread;
    std::unique_ptr<asio::io_context> mIoContext;
    std::unique_ptr<ImageServerListener> mListener;

    std::string mURL;
    // Always ends in "/".
    std::string mBasePath;

    Mutex mLock;
};

#endif
